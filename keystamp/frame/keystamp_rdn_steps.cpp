// The shared steps of the workflows: the runner's ExcProc slots, the tool,
// Java and command steps with their log lines and failure reports, the input
// step, and the path helpers.
#include "dialog_seams.h"
#include "keystamp_rdn.h"
#include "path_helpers.h"
#include "platform.h"
#include "qbriothreadbase.h"
#include "qqvlwaiting.h"
#include "startup.h"
#include "step_texts.h"

#include <QApplication>
#include <QDir>

namespace {

// The end of a tool or Java step: the output in black when the code is
// accepted; else the output and (unless left out) the exit-code line in red,
// the critical box, and the process closed.
int FinishToolStep(Keystamp_RDN* window, QProcess* proc, int code, const QString& output,
                   bool accepted, bool logExitCode, const QString& failTitle,
                   const QString& failText) {
  if (accepted) {
    window->AppendLog(output);
    return code;
  }
  window->ui.outMsgEdit->setTextColor(g_colorRed);
  window->AppendLog(output);
  if (logExitCode) window->AppendLog(steptext::ExitCodeLine(code));
  window->ui.outMsgEdit->setTextColor(g_colorBlack);
  seams::Critical(window, failTitle, failText);
  proc->close();
  return code;
}

}  // namespace

void Keystamp_RDN::ExcProc(QProcess* proc, QString program, QStringList arglist,
                           int& nExitCode) {
  nExitCode = RunProcessJob(proc, program, arglist);
}

void Keystamp_RDN::ExcProc(QProcess* proc, QString cmd, int& nExitCode) {
  nExitCode = RunCommandJob(proc, cmd);
}

int Keystamp_RDN::ExcToolWithWaiting(QProcess* proc, QQvlWaiting* waiting, const QString& program,
                                     const QStringList& args, const QString& logLine,
                                     QProcess::ProcessChannel channel, const QString& failTitle,
                                     const QString& failText, const QList<int>& acceptedCodes,
                                     bool bLogExitCode) {
  AppendLog(logLine);
  QBrioThreadBase* runner = NewThreadBase(this);
  runner->SetProgram(proc, program, args);
  const int code = RunUnderDialog(waiting, runner);

  proc->setReadChannel(channel);
  // A process that could not be started was closed: nothing to read.
  const QByteArray buffer = proc->isOpen() ? proc->readAll() : QByteArray();
  // The bytes up to the first NUL, as UTF-8.
  const QString output = tr(buffer.constData());
  return FinishToolStep(this, proc, code, output, code == 0 || acceptedCodes.contains(code),
                        bLogExitCode, failTitle, failText);
}

int Keystamp_RDN::ExcJavaWithWaiting(QProcess* proc, QQvlWaiting* waiting, const QString& jarPath,
                                     const QStringList& args, const QString& failTitle,
                                     const QString& failText) {
  const quint64 availPhys = platform::AvailablePhysicalMemory();
  AppendLog(steptext::AvailPhysLine(availPhys));
  const QString heap = steptext::JavaHeapOption(availPhys);

  // The JDK's bin folder goes last on the child's PATH, for this and the
  // later steps of the slot; keystamp's own environment stays as it is.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString jdkBin =
      g_strJavaHome.isEmpty() ? QString() : QDir(g_strJavaHome).filePath(QStringLiteral("bin"));
  env.insert(QStringLiteral("PATH"),
             platform::AppendSearchPath(env.value(QStringLiteral("PATH")), jdkBin));
  proc->setProcessEnvironment(env);

  const QString cmd = steptext::JavaCommandLine(heap, jarPath, args);
  AppendLog(tr("CMD: ") + cmd);
  QBrioThreadBase* runner = NewThreadBase(this);
  runner->SetCommand(proc, cmd, QStringLiteral("java"), steptext::JavaArguments(heap, jarPath, args));
  const int code = RunUnderDialog(waiting, runner);

  const QByteArray buffer = proc->isOpen() ? proc->readAllStandardError() : QByteArray();
  const QString output = tr(buffer.constData());
  return FinishToolStep(this, proc, code, output, code == 0, true, failTitle, failText);
}

bool Keystamp_RDN::ExcCmdInDirWithWaiting(const QString& cmd, const QString& program,
                                          const QStringList& args, const QString& title,
                                          const QString& workDir) {
  QQvlWaiting waiting(this);
  QQvlWaiting::PrepareStepDialog(&waiting, tr("...Please Wait..."));
  platform::QChildProcess proc(this);
  AppendLog(cmd);
  if (!workDir.isNull()) proc.setWorkingDirectory(workDir);
  QBrioThreadBase* runner = NewThreadBase(this);
  runner->SetCommand(&proc, cmd, program, args);
  const int code = RunUnderDialog(&waiting, runner);
  const QByteArray buffer = proc.isOpen() ? proc.readAllStandardOutput() : QByteArray();
  const QString output = tr(buffer.constData());
  proc.close();
  if (code != 0) {
    ui.outMsgEdit->setTextColor(g_colorRed);
    AppendLog(steptext::ExitCodeLine(code));
    AppendLog(output);
    ui.outMsgEdit->setTextColor(g_colorBlack);
    seams::Critical(this, title, tr("Failed!"));
  }
  AppendLog(output);
  return code == 0;
}

bool Keystamp_RDN::ExcCmdWithWaiting(const QString& cmd, const QString& program,
                                     const QStringList& args, const QString& title) {
  return ExcCmdInDirWithWaiting(cmd, program, args, title, QString());
}

bool Keystamp_RDN::ExcCmdWithWaiting(const QString& program, const QStringList& args,
                                     const QString& title) {
  return ExcCmdWithWaiting(steptext::ShownCommandLine(program, args), program, args, title);
}

bool Keystamp_RDN::ExcCmdInDirWithWaiting(const QString& program, const QStringList& args,
                                          const QString& title, const QString& workDir) {
  return ExcCmdInDirWithWaiting(steptext::ShownCommandLine(program, args), program, args, title,
                                workDir);
}

bool Keystamp_RDN::ChooseInputFile(QString& member, const QString& caption, const QString& filter,
                                   const QString& refuseTitle) {
  const QStringList history = seams::FileDialogHistory();
  const QString start = history.isEmpty() ? QStringLiteral("./") : history.first();
  const QString answer = seams::GetOpenFileName(this, caption, start, filter);
  // A refused path never gets into the member: what the page shows and what
  // it runs on stay the earlier choice.
  const QString refusal = answer.isEmpty() ? QString() : InputRefusal(answer);
  if (!refusal.isEmpty()) {
    seams::Critical(this, refuseTitle, refusal);
    return false;
  }
  member = answer;
  return true;
}

QString Keystamp_RDN::InputRefusal(const QString& path) {
  if (!IsEnglishPath(path)) return tr("Do not use non-english file path!");
  return ChosenFileProblem(path);
}

QString Keystamp_RDN::ChosenFileProblem(const QString& path) {
  switch (ks::CheckInputFile(path)) {
    case ks::InputFileState::kReadable:
      return QString();
    case ks::InputFileState::kUnreadable:
      return tr("Cannot read the file %1").arg(path);
    case ks::InputFileState::kMissing:
    case ks::InputFileState::kNotRegular:
      break;
  }
  return tr("Not an existing regular file: %1").arg(path);
}

void Keystamp_RDN::RemoveDirTree(const QString& path) {
  // A work folder may hold gigabytes of unpacked partitions: it goes on a
  // runner's thread under a waiting dialog, over the window the operator
  // works in.
  RemoveTreeWithWaiting(QApplication::activeWindow(), path, tr("...Please Wait..."));
}

bool Keystamp_RDN::IsEnglishPath(const QString& path) { return ks::IsEnglishPath(path); }

QString Keystamp_RDN::FindPartitionFile(QString dir, QString prefix) {
  return ks::FindPartitionFile(dir, prefix);
}
