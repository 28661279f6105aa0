/*
 * Builds the engine's signing step, runs it in the session, and checks the files a step should
 * have left: CheckResult only needs the path to be a file and then logs its label and path, while
 * RequireWritten also refuses an empty file and logs the path in red before the box.
 */
#include "engine_step.h"

#include <QFileInfo>

#include "page_host.h"
#include "tool_commands.h"
#include "window_text.h"
#include "workflow_support.h"

namespace wf {

bool RunEngine(PageHost& host, StepSession& steps, const QString& userKey, const QString& word,
               const QString& input, const QString& output, bool bAesKey, const QString& logSuffix,
               const QString& failTitle, const QString& failText) {
  const ToolStep step =
      cmd::EngineSign(host.Tools(), word, input, userKey, bAesKey, output, logSuffix);
  return steps.Run(step, failTitle, failText) == 0;
}

bool CheckResult(PageHost& host, const QString& path, const QString& label,
                 const QString& failTitle, const QString& failText) {
  if (!IsFile(path)) {
    host.Critical(failTitle, failText);
    return false;
  }
  host.Log(label);
  host.Log(path);
  return true;
}

bool RequireWritten(PageHost& host, const QString& path, const QString& title,
                    const QString& text) {
  const QFileInfo info(path);
  // A zero-byte file fails here even though it exists.
  if (info.isFile() && info.size() > 0) return true;
  host.LogRed(ks::WindowText::tr("Not written: %1").arg(path));
  host.Critical(title, text);
  return false;
}

}  // namespace wf
