#include "avb_probe.h"

#include <QDir>
#include <QFileInfo>

#include "keystamp_rdn.h"
#include "workflow_support.h"

namespace wf {

namespace {

constexpr int kNoAvbFooter = 16;

}  // namespace

AvbProbe ProbeAvb(Keystamp_RDN& w, StepContext& ctx, const QString& mode, const QString& folder) {
  const QString logLine = QStringLiteral("CMD: %1 %2 before_sign %3 %4")
                              .arg(w.m_strLuaTool, w.m_strAvbEncScript, mode, folder);
  const QStringList args = {w.m_strAvbEncScript, QStringLiteral("before_sign"), mode, folder};
  const int code = w.ExcToolWithWaiting(
      ctx.proc(), ctx.waiting(), w.m_strLuaTool, args, logLine, QProcess::StandardError,
      Keystamp_RDN::tr("before_sign img"), Keystamp_RDN::tr("before_sign img failed!"),
      {kNoAvbFooter});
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
  // The interpreter and the script of the application's bin folder, which
  // the script runs in.
  const QString lua = QDir::toNativeSeparators(w.m_strLuaTool);
  const QString script = QDir::toNativeSeparators(w.m_strAvbEncScript);
  const QString dir = QDir::toNativeSeparators(folder);
  const QString binDir = QFileInfo(w.m_strLuaTool).absolutePath();
  // The log shows the command line with every path in double quotes; what
  // runs is one argument a value, so no path is ever split.
  const auto quoted = [](const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); };
  const QString shown = QStringList{quoted(lua), quoted(script), QStringLiteral("after_sign"), mode,
                                    quoted(dir), quoted(avbKey)}
                            .join(QLatin1Char(' '));
  return w.ExcCmdInDirWithWaiting(shown, lua,
                                  {script, QStringLiteral("after_sign"), mode, dir, avbKey},
                                  Keystamp_RDN::tr("build avb sign"), binDir);
}

}  // namespace wf
