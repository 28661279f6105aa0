// What the image and partition workflows need around the shared steps of the
// main window: the boxes and file questions they put to the operator, the
// package question that also tells which filter was chosen, one process and
// one waiting dialog per slot, the copy job, and small file helpers.
#pragma once

#include <QString>
#include <QStringList>

#include "dialog_seams.h"

class QObject;
class QProcess;
class QQvlWaiting;
class QWidget;

namespace wf {

// "yyyyMMddHHmmss" of the local time: names work folders and outputs.
QString TimeStampNow();

// False when the operator chose to go on without Java at start-up.
bool JavaEnvOk();

// The package question: a modal file dialog in "any file" mode (a typed name
// need not exist) with several name filters. `filter` is the filter under
// which the operator chose; `file` is empty after Cancel.
using PackageChoice = seams::PackageChoice;
PackageChoice AskPackage(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filters);

// The context of a slot that runs tool steps: one child process and one
// waiting dialog, both children of the window, used by every step of the
// slot one after another and destroyed with the context.
class StepContext {
 public:
  StepContext(QWidget* window, const QString& title);
  ~StepContext();
  StepContext(const StepContext&) = delete;
  StepContext& operator=(const StepContext&) = delete;

  QProcess* proc() const { return proc_; }
  QQvlWaiting* waiting() const { return waiting_; }

 private:
  QProcess* proc_ = nullptr;
  QQvlWaiting* waiting_ = nullptr;
};

// Copies src to dst on the runner's thread under `waiting`; 0 on success,
// -1 when the copy failed (dst exists already, src is missing), -1100 when
// the system refused the runner's thread.
int CopyWithWaiting(QObject* receiver, QQvlWaiting* waiting, const QString& src,
                    const QString& dst);

// True when `path` names an existing regular file (an empty path never does).
bool IsFile(const QString& path);
// Absolute folder of `path`.
QString AbsoluteDir(const QString& path);

// rename(2) of any entry: replaces `to` in one step and moves a link as the
// link, also one whose target is gone. False (and nothing changed) on failure.
bool RenameEntry(const QString& from, const QString& to);

// Puts the file `from` in place of `to` in one rename: `to` is never gone
// while `from` is not yet in its place. False (and nothing changed) on failure.
bool ReplaceFile(const QString& from, const QString& to);

}  // namespace wf
