// The runner of one external step: a thread that carries exactly one job (a
// program with its arguments, a command, or a file copy) and ends with one
// exit code. Program and command jobs are handed to the receiver's ExcProc
// slots over blocking queued connections, so the process is started, waited
// for and read on the GUI thread; a copy job runs in the thread itself.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

// Exit codes a runner reports besides a tool's own: kExitCodeProcessBase
// minus the QProcess error when the process could not be started, crashed or
// could not be waited for; kExitCodeCopyFailed for a failed copy job.
constexpr int kExitCodeProcessBase = -1100;
constexpr int kExitCodeCopyFailed = -1;

class QBrioThreadBase : public QThread {
  Q_OBJECT

 public:
  // `parent` is the receiver: an object with the two ExcProc slots (the main
  // window).
  explicit QBrioThreadBase(QObject* parent);
  ~QBrioThreadBase() override;

  // Program job: `program` (an absolute path, or a name looked up on the
  // child's PATH) with one argument a list entry.
  void SetProgram(QProcess* proc, const QString& program, const QStringList& args);
  // Command job: `cmd` is the command line as it is shown in the log; what
  // runs is `program` with `args`, never `cmd` split or given to a shell.
  void SetCommand(QProcess* proc, const QString& cmd, const QString& program,
                  const QStringList& args);
  // Copy job: QFile::copy, which never overwrites an existing destination.
  void SetCopyFile(const QString& src, const QString& dst);
  // Removal job: the folder `path` with everything in it (ks::RemoveDirTree);
  // 0 when it is gone, kExitCodeCopyFailed when something stayed.
  void SetRemoveTree(const QString& path);
  int GetExitCode() const { return m_nExitCode; }

 signals:
  void excsig(QProcess* proc, const QString& program, const QStringList& args, int& nExitCode);
  void excsig(QProcess* proc, const QString& cmd, int& nExitCode);

 protected:
  void run() override;

 private:
  QProcess* m_pProcess = nullptr;  // owned by the step that made it
  QString m_strProgram;
  QStringList m_listArgs;
  QString m_strCmd;
  QString m_strCopySrc;
  QString m_strCopyDst;
  int m_nMode = 0;  // 1 program job, 0 command job
  int m_nOp = 0;    // 2 copy job, 3 removal job, anything else a process job
  int m_nExitCode = 0;
  QObject* m_pReceiver = nullptr;
  QString m_strRemovePath;  // folder of a removal job
};

QBrioThreadBase* NewThreadBase(QObject* parent);
void DeleteThreadBase(QBrioThreadBase* runner);

// What the ExcProc slots do, on the GUI thread. The program form starts
// `program` with `args`; the command form starts the program and arguments
// that SetCommand put on `proc` (`cmd` is only the shown text). A program
// without a "/" is looked up on the PATH the child will get. Either waits at
// most 5 s for the start and without limit for the end, and returns the
// tool's exit code or kExitCodeProcessBase minus the QProcess error. The wait
// for the end is a local event loop that the process's end quits: the window
// and the step's (modal) waiting dialog keep being drawn meanwhile.
int RunProcessJob(QProcess* proc, const QString& program, const QStringList& args);
int RunCommandJob(QProcess* proc, const QString& cmd);
