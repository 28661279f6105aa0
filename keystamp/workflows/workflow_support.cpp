#include "workflow_support.h"

#include <cstdio>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

// The runner, the operator seams and the start-up state come with the frame;
// until a build carries them the workflows fall back on Qt's own dialogs and
// a plain process, so they still build and link.
#if __has_include("dialog_seams.h")
#include "dialog_seams.h"
#define WF_HAVE_SEAMS 1
#endif
#if __has_include("qqvlwaiting.h") && __has_include("qbriothreadbase.h")
#include "qbriothreadbase.h"
#include "qqvlwaiting.h"
#define WF_HAVE_RUNNER 1
#endif
#if __has_include("platform.h")
#include "platform.h"
#define WF_HAVE_PLATFORM 1
#endif
#if __has_include("startup.h")
#include "startup.h"
#define WF_HAVE_STARTUP 1
#endif

namespace wf {

namespace {

PackageChoice AskWithFileDialog(QWidget* parent, const QString& caption, const QString& dir,
                                const QString& filters) {
  QFileDialog dialog(parent, caption, dir, filters);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setModal(true);
  PackageChoice choice;
  if (dialog.exec() != QDialog::Accepted) return choice;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return choice;
  choice.file = files.first();
  choice.filter = dialog.selectedNameFilter();
  return choice;
}

PackageAsker& CurrentAsker() {
  static PackageAsker asker = AskWithFileDialog;
  return asker;
}

#ifndef WF_HAVE_SEAMS
QStringList& History() {
  static QStringList history;
  return history;
}
#endif

}  // namespace

QString TimeStampNow() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

bool JavaEnvOk() {
#ifdef WF_HAVE_STARTUP
  return g_bJavaEnvOk;
#else
  return true;
#endif
}

void Critical(QWidget* parent, const QString& title, const QString& text) {
#ifdef WF_HAVE_SEAMS
  seams::Critical(parent, title, text);
#else
  QMessageBox::critical(parent, title, text, QMessageBox::Ok);
#endif
}

void Information(QWidget* parent, const QString& title, const QString& text) {
#ifdef WF_HAVE_SEAMS
  seams::Information(parent, title, text);
#else
  QMessageBox::information(parent, title, text, QMessageBox::Ok);
#endif
}

QStringList FileDialogHistory() {
#ifdef WF_HAVE_SEAMS
  return seams::FileDialogHistory();
#else
  return History();
#endif
}

void SetFileDialogHistory(const QStringList& folders) {
#ifdef WF_HAVE_SEAMS
  seams::SetFileDialogHistory(folders);
#else
  History() = folders;
#endif
}

PackageChoice AskPackage(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filters) {
  return CurrentAsker()(parent, caption, dir, filters);
}

ScopedPackageAsker::ScopedPackageAsker(PackageAsker asker) : previous_(CurrentAsker()) {
  CurrentAsker() = std::move(asker);
}

ScopedPackageAsker::~ScopedPackageAsker() { CurrentAsker() = std::move(previous_); }

StepContext::StepContext(QWidget* window, const QString& title) {
#ifdef WF_HAVE_PLATFORM
  proc_ = new platform::QChildProcess(window);
#else
  proc_ = new QProcess(window);
#endif
#ifdef WF_HAVE_RUNNER
  waiting_ = new QQvlWaiting(window);
  QQvlWaiting::PrepareStepDialog(waiting_, title);
#else
  (void)title;
#endif
}

StepContext::~StepContext() {
#ifdef WF_HAVE_RUNNER
  delete waiting_;
#endif
  proc_->close();
  delete proc_;
}

int CopyWithWaiting(QObject* receiver, QQvlWaiting* waiting, const QString& src,
                    const QString& dst) {
#ifdef WF_HAVE_RUNNER
  QBrioThreadBase* runner = NewThreadBase(receiver);
  runner->SetCopyFile(src, dst);
  waiting->SetThread(runner);
  const int code = waiting->exec();
  DeleteThreadBase(runner);
  return code;
#else
  (void)receiver;
  (void)waiting;
  return QFile::copy(src, dst) ? 0 : -1;
#endif
}

bool IsFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString AbsoluteDir(const QString& path) { return QFileInfo(path).absolutePath(); }

bool ReplaceFile(const QString& from, const QString& to) {
  if (from.isEmpty() || to.isEmpty() || !IsFile(from)) return false;
  // rename(2) replaces the target in one step; QFile::rename refuses an
  // existing target and would need the original removed first.
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace wf
