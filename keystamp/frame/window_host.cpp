/*
 * Adapts the main window to the workflow's host interface. Log lines go to the window's output
 * pane, and boxes and file dialogs open over the window. Each slot gets a SlotSession that owns
 * one child process and one waiting dialog for all of its steps. Command, direct and remove-tree
 * steps run without a session.
 */
#include "window_host.h"

#include "dialog_seams.h"
#include "input_step.h"
#include "keystamp_rdn.h"
#include "platform.h"
#include "qqvlwaiting.h"
#include "window_text.h"

namespace {

// One slot's process and waiting dialog, both children of the window.
class SlotSession : public wf::StepSession {
 public:
  // The process and dialog take the window as parent but are deleted by the session. The dialog's
  // title is set once and used for every step of the slot.
  SlotSession(const steps::StepFrame& frame, const QString& title)
      : frame_(frame),
        proc_(new platform::QChildProcess(frame.window)),
        waiting_(new QQvlWaiting(frame.window)) {
    QQvlWaiting::PrepareStepDialog(waiting_, title);
  }
  ~SlotSession() override {
    delete waiting_;
    // Closing before the delete ends a child that is still running.
    proc_->close();
    delete proc_;
  }
  SlotSession(const SlotSession&) = delete;
  SlotSession& operator=(const SlotSession&) = delete;

  int Run(const wf::ToolStep& step, const QString& failTitle, const QString& failText,
          const QList<int>& accepted) override {
    // Every step of the slot shares proc_, so a PATH set by a Java step stays in place for the
    // later steps.
    return steps::RunStep(frame_, proc_, waiting_, step, failTitle, failText, accepted);
  }
  int Copy(const QString& src, const QString& dst) override {
    return steps::CopyWithWaiting(frame_.receiver, waiting_, src, dst);
  }
  // This is the slot process's folder, which RunStep puts back after a tool step that ran in its
  // own workDir.
  QString WorkingDirectory() const override { return proc_->workingDirectory(); }
  void SetWorkingDirectory(const QString& dir) override { proc_->setWorkingDirectory(dir); }

 private:
  const steps::StepFrame frame_;
  QProcess* proc_;
  QQvlWaiting* waiting_;
};

}  // namespace

// The window is both the parent of boxes and the receiver of the runners' hand-over.
WindowHost::WindowHost(Keystamp_RDN& w) : w_(w), log_(w.ui.outMsgEdit), frame_{&log_, &w, &w} {}

void WindowHost::Log(const QString& text) { log_.Append(text); }

void WindowHost::LogRed(const QString& text) { log_.AppendRed(text); }

void WindowHost::Critical(const QString& title, const QString& text) {
  seams::Critical(&w_, title, text);
}

void WindowHost::Information(const QString& title, const QString& text) {
  seams::Information(&w_, title, text);
}

bool WindowHost::ChooseFile(QString& member, const QString& caption, const QString& filter,
                            const QString& refuseTitle) {
  return steps::ChooseInputFile(&w_, member, caption, filter, refuseTitle);
}

wf::PackageChoice WindowHost::AskPackage(const QString& caption, const QString& filters) {
  return seams::GetPackage(&w_, caption, steps::DialogStartFolder(), filters);
}

void WindowHost::SetDialogFolder(const QString& folder) { seams::SetFileDialogHistory({folder}); }

std::unique_ptr<wf::StepSession> WindowHost::OpenSession(const QString& title) {
  return std::make_unique<SlotSession>(frame_, title);
}

int WindowHost::RunCommand(const wf::ToolStep& step, const QString& failTitle) {
  // No process or dialog is passed, so the step must take the command path (kCommand or kDirect),
  // which makes its own.
  return steps::RunStep(frame_, nullptr, nullptr, step, failTitle, ks::WindowText::tr("Failed!"));
}

bool WindowHost::RunDirect(const wf::ToolStep& step, const QString& startTitle,
                           const QString& startText, const QString& failTitle) {
  return steps::RunDirectStep(frame_, step, startTitle, startText, failTitle);
}

bool WindowHost::RemoveTree(const QString& path) {
  return RemoveTreeWithWaiting(&w_, path, ks::WindowText::tr("...Please Wait..."));
}

QString WindowHost::TimeStamp() const { return w_.m_strTimeStamp; }

void WindowHost::SetTimeStamp(const QString& stamp) { w_.m_strTimeStamp = stamp; }

wf::ToolPaths WindowHost::Tools() const { return w_.m_tools; }

QString WindowHost::KeyFolder() const { return w_.m_strKeyDir; }
