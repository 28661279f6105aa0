// What a page needs from the window it runs in, and all it reaches of it:
// the log pane, the operator's boxes and file questions, every kind of step,
// the one time stamp of all pages, and the tool paths. A page written
// against this runs without the window (a test gives it a host of its own).
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "dialog_seams.h"
#include "tool_commands.h"

namespace wf {

using PackageChoice = seams::PackageChoice;

// The steps of one slot: one child process and one waiting dialog, used by
// every tool, Java and copy step of the slot one after another, so that a
// working folder or an environment set for one step stays in force for the
// later ones. Both go when the session does.
class StepSession {
 public:
  virtual ~StepSession() = default;

  // Runs a tool, Java or command step (a command step brings its own dialog)
  // and reports its failure: the exit code of a tool or Java step; a command
  // step gives 0 on success, else 1. A code in `accepted` is no failure.
  virtual int Run(const ToolStep& step, const QString& failTitle, const QString& failText,
                  const QList<int>& accepted = {}) = 0;
  // Copies src to dst on a runner's thread under the session's dialog; 0 on
  // success, never over an existing dst.
  virtual int Copy(const QString& src, const QString& dst) = 0;
  // The working folder of the session's process.
  virtual QString WorkingDirectory() const = 0;
  virtual void SetWorkingDirectory(const QString& dir) = 0;
};

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Appends a paragraph to the log, in the current colour or in red.
  virtual void Log(const QString& text) = 0;
  virtual void LogRed(const QString& text) = 0;
  // The critical and the information box.
  virtual void Critical(const QString& title, const QString& text) = 0;
  virtual void Information(const QString& title, const QString& text) = 0;
  // The input step (steps::ChooseInputFile): false when the answer was
  // refused, member then unchanged; Cancel empties member.
  virtual bool ChooseFile(QString& member, const QString& caption, const QString& filter,
                          const QString& refuseTitle) = 0;
  // The package question: a file dialog in "any file" mode (a typed name need
  // not exist) in the last used folder, with several name filters; `filter`
  // of the answer is the one under which the operator chose.
  virtual PackageChoice AskPackage(const QString& caption, const QString& filters) = 0;
  // Makes `folder` the one entry of the file-dialog history: the next file
  // dialog of any page starts there.
  virtual void SetDialogFolder(const QString& folder) = 0;

  // The session of a slot's steps, its waiting dialog titled `title`.
  virtual std::unique_ptr<StepSession> OpenSession(const QString& title) = 0;
  // A command step outside any session (steps::RunStep): 0 on success.
  virtual int RunCommand(const ToolStep& step, const QString& failTitle) = 0;
  // A direct step (steps::RunDirectStep): true when it ran and ended with 0.
  virtual bool RunDirect(const ToolStep& step, const QString& startTitle, const QString& startText,
                         const QString& failTitle) = 0;
  // Removes a folder with everything in it under a waiting dialog.
  virtual bool RemoveTree(const QString& path) = 0;

  // The time stamp that names the outputs of every page ("yyyyMMddHHmmss").
  virtual QString TimeStamp() const = 0;
  virtual void SetTimeStamp(const QString& stamp) = 0;
  // The tools of the bin folder and of the SoC model, and the key folder
  // beside the program.
  virtual ToolPaths Tools() const = 0;
  virtual QString KeyFolder() const = 0;
};

}  // namespace wf
