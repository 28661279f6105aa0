#include "engine_step.h"

#include "dialog_seams.h"
#include "keystamp_rdn.h"
#include "workflow_support.h"

namespace wf {

bool RunEngine(Keystamp_RDN& w, StepContext& ctx, const QString& word, const QString& input,
               const QString& output, bool bAesKey, const QString& logSuffix,
               const QString& failTitle, const QString& failText) {
  QString logLine = QStringLiteral("CMD: %1 --%2 --input %3 --qvluserkey %4")
                        .arg(w.m_strEncryptTool, word, input, w.m_strUserKeyPath);
  QStringList args = {QStringLiteral("--") + word, QStringLiteral("--input"), input,
                      QStringLiteral("--qvluserkey"), w.m_strUserKeyPath};
  if (bAesKey) {
    logLine += QStringLiteral(" --aeskey enable");
    args << QStringLiteral("--aeskey") << QStringLiteral("enable");
  }
  logLine += QStringLiteral(" --output %1").arg(output) + logSuffix;
  args << QStringLiteral("--output") << output;
  return w.ExcToolWithWaiting(ctx.proc(), ctx.waiting(), w.m_strEncryptTool, args, logLine,
                              QProcess::StandardError, failTitle, failText) == 0;
}

bool CheckResult(Keystamp_RDN& w, const QString& path, const QString& label,
                 const QString& failTitle, const QString& failText) {
  if (!IsFile(path)) {
    seams::Critical(&w, failTitle, failText);
    return false;
  }
  w.AppendLog(label);
  w.AppendLog(path);
  return true;
}

}  // namespace wf
