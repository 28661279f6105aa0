#include "qqvlwaiting.h"

#include <QDir>
#include <QMovie>
#include <QTimerEvent>

#include "qbriothreadbase.h"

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
}

void QQvlWaiting::showEvent(QShowEvent*) {
  // A repeated show (the dialog hidden and shown while waiting) keeps the one
  // timer and never starts the runner twice.
  if (m_nTimerId == 0) m_nTimerId = startTimer(1000, Qt::CoarseTimer);
  if (m_pThread && !m_bStarted && !m_pThread->isRunning() && !m_pThread->isFinished()) {
    m_bStarted = true;
    m_pThread->start(QThread::InheritPriority);
  }
}

void QQvlWaiting::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_nTimerId) return;
  int code = kExitCodeProcessBase - QProcess::FailedToStart;  // no runner, nothing ran
  if (m_pThread) {
    // A runner handed over but never run, or still running, is waited for.
    if (!m_pThread->isFinished()) return;
    code = m_pThread->GetExitCode();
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
