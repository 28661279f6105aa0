#include "avb_probe.h"

#include "keystamp_rdn.h"
#include "tool_commands.h"
#include "workflow_support.h"

namespace wf {

namespace {

constexpr int kNoAvbFooter = 16;

}  // namespace

AvbProbe ProbeAvb(Keystamp_RDN& w, StepContext& ctx, const QString& mode, const QString& folder) {
  const int code = RunStep(w, ctx.proc(), ctx.waiting(), cmd::AvbProbe(ToolsOf(w), mode, folder),
                           Keystamp_RDN::tr("before_sign img"),
                           Keystamp_RDN::tr("before_sign img failed!"), {kNoAvbFooter});
  if (code == 0) return AvbProbe::kFooters;
  if (code == kNoAvbFooter) {
    w.AppendLog(Keystamp_RDN::tr("Not have avb info footer, Return Code: 0x%1")
                    .arg(QString::number(static_cast<quint32>(code), 16)));
    return AvbProbe::kNoFooters;
  }
  return AvbProbe::kFailed;
}

bool ResignAvb(Keystamp_RDN& w, const QString& mode, const QString& folder,
               const QString& avbKey) {
  return RunStep(w, nullptr, nullptr, cmd::AvbResign(ToolsOf(w), mode, folder, avbKey),
                 Keystamp_RDN::tr("build avb sign"), Keystamp_RDN::tr("Failed!")) == 0;
}

}  // namespace wf
