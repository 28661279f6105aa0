/*
 * Gives the workflows one place to reach start-up state, the dialog seams, the copy runner and
 * renames. StepContext makes one child process and one waiting dialog as children of the window
 * and prepares the dialog with the slot's title. On destruction it deletes the dialog, then closes
 * and deletes the process. CopyWithWaiting gives the copy job to a new runner and returns what
 * running it under the dialog returns.
 */
#include "workflow_support.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "dialog_seams.h"
#include "key_names.h"
#include "platform.h"
#include "qbriothreadbase.h"
#include "qqvlwaiting.h"
#include "startup.h"

namespace wf {

QString TimeStampNow() { return keys::CurrentTimeStamp(); }

bool JavaEnvOk() { return g_bJavaEnvOk; }


PackageChoice AskPackage(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filters) {
  return seams::GetPackage(parent, caption, dir, filters);
}

StepContext::StepContext(QWidget* window, const QString& title)
    : proc_(new platform::QChildProcess(window)), waiting_(new QQvlWaiting(window)) {
  QQvlWaiting::PrepareStepDialog(waiting_, title);
}

StepContext::~StepContext() {
  delete waiting_;
  proc_->close();
  delete proc_;
}

int CopyWithWaiting(QObject* receiver, QQvlWaiting* waiting, const QString& src,
                    const QString& dst) {
  QBrioThreadBase* runner = NewThreadBase(receiver);
  runner->SetCopyFile(src, dst);
  return RunUnderDialog(waiting, runner);
}

bool IsFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString AbsoluteDir(const QString& path) { return QFileInfo(path).absolutePath(); }

bool RenameEntry(const QString& from, const QString& to) {
  // QFile::rename refuses an existing target and would need it removed first.
  return !from.isEmpty() && !to.isEmpty() &&
         std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The IsFile check refuses a link, a folder or a missing entry at `from`, which RenameEntry alone
// would move.
bool ReplaceFile(const QString& from, const QString& to) { return IsFile(from) && RenameEntry(from, to); }

}  // namespace wf
