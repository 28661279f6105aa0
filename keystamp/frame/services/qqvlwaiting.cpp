#include "qqvlwaiting.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMovie>
#include <QThread>
#include <QTimerEvent>

#include "path_helpers.h"
#include "qbriothreadbase.h"

int g_nWaitingCheckIntervalMs = 1000;

QQvlWaiting::QQvlWaiting(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  // Read from the working folder; a missing file leaves the label blank.
  m_pMovie = new QMovie(QDir(QString()).absoluteFilePath(tr("./waiting.gif")), QByteArray(), this);
  ui.movieLabel->setMovie(m_pMovie);
  ui.movieLabel->setAutoFillBackground(false);
  m_pMovie->start();
  m_nTimerId = 0;
}

QQvlWaiting::~QQvlWaiting() = default;

void QQvlWaiting::PrepareStepDialog(QDialog* dialog, const QString& title) {
  dialog->setWindowTitle(title);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog->setModal(true);
}

void QQvlWaiting::SetThread(QBrioThreadBase* runner) {
  m_pThread = runner;
  m_bStarted = false;
  m_bStartPending = false;
}

void QQvlWaiting::showEvent(QShowEvent*) {
  // A repeated show (the dialog hidden and shown while waiting) keeps the one
  // timer and never starts the runner twice.
  if (m_nTimerId == 0) m_nTimerId = startTimer(g_nWaitingCheckIntervalMs, Qt::CoarseTimer);
  // The runner starts once the dialog is on the screen, so that the operator
  // sees it before the job's first work: after the first paint (or at the
  // first tick, should none come).
  m_bStartPending = RunnerWaitsForStart();
}

void QQvlWaiting::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Queued, so that this paint is on the screen before the runner starts.
  if (m_bStartPending)
    QMetaObject::invokeMethod(this, &QQvlWaiting::StartRunner, Qt::QueuedConnection);
}

bool QQvlWaiting::RunnerWaitsForStart() const {
  return m_pThread && !m_bStarted && !m_pThread->isRunning() && !m_pThread->isFinished();
}

void QQvlWaiting::StartRunner() {
  m_bStartPending = false;
  if (!RunnerWaitsForStart()) return;
  m_bStarted = true;
  m_pThread->start(QThread::InheritPriority);
}

void QQvlWaiting::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_nTimerId) return;
  StartRunner();  // not drawn within a tick: started all the same
  int code = kExitCodeProcessBase - QProcess::FailedToStart;  // no runner, nothing ran
  if (m_pThread) {
    // Asked in this order the answers cannot miss the thread's end: a thread
    // is marked finished in the same step that marks it no longer running.
    if (m_pThread->isRunning()) return;
    // Started, yet neither running nor finished: QThread::start() could not
    // create the thread (the system's thread or memory limit), and the job
    // will never run. It fails like a program that cannot be started.
    if (m_pThread->isFinished()) code = m_pThread->GetExitCode();
  }
  killTimer(m_nTimerId);
  m_nTimerId = 0;
  m_bClosing = true;
  QDialog::done(code);
  m_bClosing = false;
}

void QQvlWaiting::done(int r) {
  if (m_bClosing) QDialog::done(r);
}

void QQvlWaiting::setVisible(bool visible) {
  if (!visible && !m_bClosing && m_nTimerId != 0) return;
  QDialog::setVisible(visible);
}

int RunUnderDialog(QQvlWaiting* waiting, QBrioThreadBase* runner) {
  waiting->SetThread(runner);
  const int code = waiting->exec();
  waiting->SetThread(nullptr);
  DeleteThreadBase(runner);
  return code;
}

bool RemoveTreeWithWaiting(QWidget* parent, const QString& path, const QString& title) {
  const QFileInfo folder(path);
  if (path.isEmpty() || (!folder.exists() && !folder.isSymLink())) return true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
      QThread::currentThread() != QCoreApplication::instance()->thread())
    return ks::RemoveDirTree(path);
  QQvlWaiting waiting(parent);
  QQvlWaiting::PrepareStepDialog(&waiting, title);
  QBrioThreadBase* runner = NewThreadBase(nullptr);
  runner->SetRemoveTree(path);
  return RunUnderDialog(&waiting, runner) == 0;
}
