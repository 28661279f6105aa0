/*
 * Runs one engine signing step with the window's user key, then checks that the step's output file
 * exists and logs it.
 */
#include "engine_step.h"

#include "dialog_seams.h"
#include "keystamp_rdn.h"
#include "tool_commands.h"
#include "workflow_support.h"

namespace wf {

bool RunEngine(Keystamp_RDN& w, StepContext& ctx, const QString& word, const QString& input,
               const QString& output, bool bAesKey, const QString& logSuffix,
               const QString& failTitle, const QString& failText) {
  // The user key always comes from the window, not from an argument.
  const ToolStep step = cmd::EngineSign(ToolsOf(w), word, input, w.m_strUserKeyPath, bAesKey,
                                        output, logSuffix);
  // Only exit code 0 counts as success.
  return RunStep(w, ctx.proc(), ctx.waiting(), step, failTitle, failText) == 0;
}

bool CheckResult(Keystamp_RDN& w, const QString& path, const QString& label,
                 const QString& failTitle, const QString& failText) {
  // A missing output gives the critical box and false, and nothing is logged.
  if (!IsFile(path)) {
    seams::Critical(&w, failTitle, failText);
    return false;
  }
  w.AppendLog(label);
  w.AppendLog(path);
  return true;
}

}  // namespace wf
