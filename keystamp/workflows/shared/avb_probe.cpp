/*
 * Runs the AVB script as session steps: the probe turns its exit code into footers present (0), no
 * footers (the listed code, which is also logged) or failed, and the re-sign counts only exit code
 * zero as success.
 */
#include "avb_probe.h"

#include "page_host.h"
#include "tool_commands.h"
#include "window_text.h"

namespace wf {

namespace {

constexpr int kNoAvbFooter = 16;

}  // namespace

AvbProbe ProbeAvb(PageHost& host, StepSession& steps, const QString& mode, const QString& folder) {
  const int code =
      steps.Run(cmd::AvbProbe(host.Tools(), mode, folder), ks::WindowText::tr("before_sign img"),
                ks::WindowText::tr("before_sign img failed!"), {kNoAvbFooter});
  if (code == 0) return AvbProbe::kFooters;
  if (code == kNoAvbFooter) {
    // The code is printed in hex, so 16 is logged as 0x10.
    host.Log(ks::WindowText::tr("Not have avb info footer, Return Code: 0x%1")
                 .arg(QString::number(static_cast<quint32>(code), 16)));
    return AvbProbe::kNoFooters;
  }
  return AvbProbe::kFailed;
}

bool ResignAvb(PageHost& host, StepSession& steps, const QString& mode, const QString& folder,
               const QString& avbKey) {
  return steps.Run(cmd::AvbResign(host.Tools(), mode, folder, avbKey),
                   ks::WindowText::tr("build avb sign"), ks::WindowText::tr("Failed!")) == 0;
}

}  // namespace wf
