#include "qbriothreadbase.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMetaType>

#include "path_helpers.h"
#include "platform.h"

QBrioThreadBase::QBrioThreadBase(QObject* parent) : QThread(parent), m_pReceiver(parent) {
  qRegisterMetaType<QProcess*>("QProcess*");
  if (!m_pReceiver) return;
  connect(this, SIGNAL(excsig(QProcess*, const QString&, const QStringList&, int&)), m_pReceiver,
          SLOT(ExcProc(QProcess*, const QString&, const QStringList&, int&)),
          Qt::BlockingQueuedConnection);
  connect(this, SIGNAL(excsig(QProcess*, const QString&, int&)), m_pReceiver,
          SLOT(ExcProc(QProcess*, const QString&, int&)), Qt::BlockingQueuedConnection);
}

QBrioThreadBase::~QBrioThreadBase() {
  // A runner is deleted after its dialog saw the thread finish. Deleted
  // earlier, its thread may be blocked in the hand-over to this (the GUI)
  // thread: let that run instead of waiting for it for ever.
  while (isRunning() && !wait(50))
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QBrioThreadBase::SetProgram(QProcess* proc, const QString& program, const QStringList& args) {
  m_pProcess = proc;
  m_strProgram = program;
  m_listArgs = args;
  m_nMode = 1;
  m_nExitCode = 0;
}

void QBrioThreadBase::SetCommand(QProcess* proc, const QString& cmd, const QString& program,
                                 const QStringList& args) {
  m_pProcess = proc;
  m_strCmd = cmd;
  // Set here, on the creating thread, before the runner starts.
  if (proc) {
    proc->setProgram(program);
    proc->setArguments(args);
  }
  m_nMode = 0;
  m_nExitCode = 0;
}

void QBrioThreadBase::SetCopyFile(const QString& src, const QString& dst) {
  m_strCopySrc = src;
  m_strCopyDst = dst;
  m_nOp = 2;
  m_nExitCode = 0;
}

void QBrioThreadBase::SetRemoveTree(const QString& path) {
  m_strRemovePath = path;
  m_nOp = 3;
  m_nExitCode = 0;
}

void QBrioThreadBase::run() {
  if (m_nOp == 2) {
    m_nExitCode = QFile::copy(m_strCopySrc, m_strCopyDst) ? 0 : kExitCodeCopyFailed;
    return;
  }
  if (m_nOp == 3) {
    m_nExitCode = ks::RemoveDirTree(m_strRemovePath) ? 0 : kExitCodeCopyFailed;
    return;
  }
  if (!m_pProcess || !m_pReceiver) {
    m_nExitCode = kExitCodeProcessBase - QProcess::FailedToStart;
    return;
  }
  if (m_nMode == 1)
    emit excsig(m_pProcess, m_strProgram, m_listArgs, m_nExitCode);
  else
    emit excsig(m_pProcess, m_strCmd, m_nExitCode);
}

QBrioThreadBase* NewThreadBase(QObject* parent) { return new QBrioThreadBase(parent); }

void DeleteThreadBase(QBrioThreadBase* runner) { delete runner; }

namespace {

void WarnUnlessChildProcess(QProcess* proc) {
  // A plain QProcess still reads the null device, but shares keystamp's
  // session and terminal.
  if (!qobject_cast<platform::QChildProcess*>(proc))
    qWarning("keystamp: a step runs a plain QProcess; use platform::QChildProcess");
}

int Failure(QProcess* proc, QProcess::ProcessError error) {
  proc->close();
  return kExitCodeProcessBase - static_cast<int>(error);
}

// Waits without limit for the started `proc` to end, in a local event loop
// that its finished signal quits: the GUI thread goes on drawing the window
// and the dialog's animation, and the modal dialog keeps every other input
// away. False when the loop ended while the process still runs (the
// application is quitting).
bool WaitForEnd(QProcess* proc) {
  QEventLoop loop;
  QObject::connect(proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                   &QEventLoop::quit);
  // Connected before looking: an end after this look reaches the loop.
  if (proc->state() != QProcess::NotRunning) loop.exec();
  return proc->state() == QProcess::NotRunning;
}

// Starts what is set on `proc` (program and arguments) and waits for it.
int StartAndWait(QProcess* proc) {
  const QString program = platform::FindProgram(proc->program(), platform::ChildSearchPath(*proc));
  if (program.isEmpty()) return Failure(proc, QProcess::FailedToStart);
  proc->setProgram(program);
  // Every child reads the null device: nothing can answer a prompt.
  proc->setStandardInputFile(QProcess::nullDevice());
  proc->start(QIODevice::ReadWrite);
  if (!proc->waitForStarted(5000)) return Failure(proc, proc->error());
  if (!WaitForEnd(proc)) return Failure(proc, proc->error());
  // Killed by a signal: a failure whatever number Qt gives as its code. The
  // process stays open so the step can still log what it wrote.
  if (proc->exitStatus() == QProcess::CrashExit)
    return kExitCodeProcessBase - static_cast<int>(QProcess::Crashed);
  return proc->exitCode();
}

}  // namespace

int RunProcessJob(QProcess* proc, const QString& program, const QStringList& args) {
  WarnUnlessChildProcess(proc);
  proc->setProgram(program);
  proc->setArguments(args);
  return StartAndWait(proc);
}

int RunCommandJob(QProcess* proc, const QString& /*cmd*/) {
  WarnUnlessChildProcess(proc);
  return StartAndWait(proc);
}
