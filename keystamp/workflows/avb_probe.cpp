/*
 * Runs the engine's AVB probe and AVB re-sign steps through the page host and turns their exit
 * codes into results. The probe's code picks one of three outcomes, and the re-sign gives true
 * only on code 0.
 */
#include "avb_probe.h"

#include "keystamp_rdn.h"
#include "page_host.h"
#include "tool_commands.h"

namespace wf {

namespace {

constexpr int kNoAvbFooter = 16;

}  // namespace

AvbProbe ProbeAvb(PageHost& host, const QString& mode, const QString& folder) {
  const int code =
      host.Run(cmd::AvbProbe(host.Tools(), mode, folder), Keystamp_RDN::tr("before_sign img"),
               Keystamp_RDN::tr("before_sign img failed!"), {kNoAvbFooter});
  if (code == 0) return AvbProbe::kFooters;
  if (code == kNoAvbFooter) {
    // The code is logged in hex, so 16 appears as "0x10".
    host.Log(Keystamp_RDN::tr("Not have avb info footer, Return Code: 0x%1")
                 .arg(QString::number(static_cast<quint32>(code), 16)));
    return AvbProbe::kNoFooters;
  }
  // Any code other than 0 or 16 counts as a failed probe.
  return AvbProbe::kFailed;
}

bool ResignAvb(PageHost& host, const QString& mode, const QString& folder, const QString& avbKey) {
  return host.Run(cmd::AvbResign(host.Tools(), mode, folder, avbKey),
                  Keystamp_RDN::tr("build avb sign"), Keystamp_RDN::tr("Failed!")) == 0;
}

}  // namespace wf
