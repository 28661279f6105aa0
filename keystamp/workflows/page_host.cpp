/*
 * WindowHost forwards each PageHost call to the main window, to the dialog seams or to the shared
 * step helpers, handing on the slot's process and waiting dialog so every step of one slot runs
 * under them.
 */
#include "page_host.h"

#include "dialog_seams.h"
#include "direct_step.h"
#include "keystamp_rdn.h"
#include "workflow_support.h"

namespace wf {

// Takes the process and waiting dialog from the slot's step context, so a host built from that
// context shares them with the context's other steps.
WindowHost::WindowHost(Keystamp_RDN& w, StepContext& ctx)
    : WindowHost(w, ctx.proc(), ctx.waiting()) {}

void WindowHost::Log(const QString& text) { w_.AppendLog(text); }

void WindowHost::LogRed(const QString& text) { keys::AppendRedLog(&w_, text); }

int WindowHost::Run(const ToolStep& step, const QString& failTitle, const QString& failText,
                    const QList<int>& accepted) {
  return RunStep(w_, proc_, waiting_, step, failTitle, failText, accepted);
}

int WindowHost::Copy(const QString& src, const QString& dst) {
  return CopyWithWaiting(&w_, waiting_, src, dst);
}

void WindowHost::Critical(const QString& title, const QString& text) {
  seams::Critical(&w_, title, text);
}

void WindowHost::Information(const QString& title, const QString& text) {
  seams::Information(&w_, title, text);
}

bool WindowHost::ChooseFile(QString& member, const QString& caption, const QString& filter,
                            const QString& refuseTitle) {
  return w_.ChooseInputFile(member, caption, filter, refuseTitle);
}

ToolPaths WindowHost::Tools() const { return ToolsOf(w_); }

}  // namespace wf
