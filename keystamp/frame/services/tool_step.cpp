#include "tool_step.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include "dialog_seams.h"
#include "java_env.h"
#include "log_pane.h"
#include "platform.h"
#include "qbriothreadbase.h"
#include "qqvlwaiting.h"
#include "step_texts.h"
#include "window_text.h"

namespace steps {

namespace {

using ks::WindowText;

// The end of a tool or Java step: the output in black when the code is
// accepted; else the output and (unless left out) the exit-code line in red,
// the critical box, and the process closed.
int FinishToolStep(const StepFrame& frame, QProcess* proc, int code, const QString& output,
                   bool accepted, bool logExitCode, const QString& failTitle,
                   const QString& failText) {
  if (accepted) {
    frame.log->Append(output);
    return code;
  }
  QStringList red = {output};
  if (logExitCode) red << steptext::ExitCodeLine(code);
  frame.log->AppendRed(red);
  seams::Critical(frame.window, failTitle, failText);
  proc->close();
  return code;
}

// What a finished process wrote on a channel: the bytes up to the first
// NUL, as UTF-8. A process that could not be started was closed: nothing.
QString ReadOutput(QProcess* proc, QProcess::ProcessChannel channel) {
  if (!proc->isOpen()) return QString();
  const QByteArray bytes = channel == QProcess::StandardError ? proc->readAllStandardError()
                                                              : proc->readAllStandardOutput();
  return WindowText::tr(bytes.constData());
}

// The code of a run that did not end by itself: -1100 minus the process
// error, as for every other step whose wait fails.
int WaitFailureCode(const QProcess& proc) {
  return kExitCodeProcessBase - static_cast<int>(proc.error());
}

}  // namespace

int ToolWithWaiting(const StepFrame& frame, QProcess* proc, QQvlWaiting* waiting,
                    const QString& program, const QStringList& args, const QString& logLine,
                    QProcess::ProcessChannel channel, const QString& failTitle,
                    const QString& failText, const QList<int>& acceptedCodes, bool bLogExitCode) {
  frame.log->Append(logLine);
  QBrioThreadBase* runner = NewThreadBase(frame.receiver);
  runner->SetProgram(proc, program, args);
  const int code = RunUnderDialog(waiting, runner);
  proc->setReadChannel(channel);
  const QString output = ReadOutput(proc, channel);
  return FinishToolStep(frame, proc, code, output, code == 0 || acceptedCodes.contains(code),
                        bLogExitCode, failTitle, failText);
}

int JavaWithWaiting(const StepFrame& frame, QProcess* proc, QQvlWaiting* waiting,
                    const QString& jarPath, const QStringList& args, const QString& failTitle,
                    const QString& failText) {
  const quint64 availPhys = platform::AvailablePhysicalMemory();
  frame.log->Append(steptext::AvailPhysLine(availPhys));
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
  frame.log->Append(WindowText::tr("CMD: ") + cmd);
  QBrioThreadBase* runner = NewThreadBase(frame.receiver);
  runner->SetCommand(proc, cmd, QStringLiteral("java"),
                     steptext::JavaArguments(heap, jarPath, args));
  const int code = RunUnderDialog(waiting, runner);
  const QString output = ReadOutput(proc, QProcess::StandardError);
  return FinishToolStep(frame, proc, code, output, code == 0, true, failTitle, failText);
}

bool CommandWithWaiting(const StepFrame& frame, const QString& cmd, const QString& program,
                        const QStringList& args, const QString& title, const QString& workDir) {
  QQvlWaiting waiting(frame.window);
  QQvlWaiting::PrepareStepDialog(&waiting, WindowText::tr("...Please Wait..."));
  platform::QChildProcess proc(frame.window);
  frame.log->Append(cmd);
  if (!workDir.isNull()) proc.setWorkingDirectory(workDir);
  QBrioThreadBase* runner = NewThreadBase(frame.receiver);
  runner->SetCommand(&proc, cmd, program, args);
  const int code = RunUnderDialog(&waiting, runner);
  const QString output = ReadOutput(&proc, QProcess::StandardOutput);
  proc.close();
  if (code != 0) {
    frame.log->AppendRed({steptext::ExitCodeLine(code), output});
    seams::Critical(frame.window, title, WindowText::tr("Failed!"));
  }
  frame.log->Append(output);
  return code == 0;
}

int RunStep(const StepFrame& frame, QProcess* proc, QQvlWaiting* waiting, const ToolStep& step,
            const QString& failTitle, const QString& failText, const QList<int>& accepted) {
  switch (step.kind) {
    case StepKind::kTool: {
      // A folder of the step's own, for this step only: the slot's later
      // steps run where they ran before.
      const QString before = proc->workingDirectory();
      if (!step.workDir.isNull()) proc->setWorkingDirectory(step.workDir);
      const int code = ToolWithWaiting(frame, proc, waiting, step.program, step.arguments,
                                       step.logLine, step.channel, failTitle, failText, accepted);
      if (!step.workDir.isNull()) proc->setWorkingDirectory(before);
      if (step.answer)
        *step.answer = code == 0 && proc->isOpen() ? proc->readAllStandardOutput() : QByteArray();
      return code;
    }
    case StepKind::kJava:
      return JavaWithWaiting(frame, proc, waiting, step.program, step.arguments, failTitle,
                             failText);
    case StepKind::kCommand:
    case StepKind::kDirect:
      break;
  }
  return CommandWithWaiting(frame, step.logLine, step.program, step.arguments, failTitle,
                            step.workDir)
             ? 0
             : 1;
}

int CopyWithWaiting(QObject* receiver, QQvlWaiting* waiting, const QString& src,
                    const QString& dst) {
  QBrioThreadBase* runner = NewThreadBase(receiver);
  runner->SetCopyFile(src, dst);
  return RunUnderDialog(waiting, runner);
}

int g_nDirectStepLimitMs = 30000;

DirectRun RunDirect(const QString& program, const QStringList& args) {
  DirectRun run;
  platform::QChildProcess proc;
  proc.setProcessChannelMode(QProcess::MergedChannels);
  proc.start(program, args, QIODevice::ReadWrite);
  if (!proc.waitForStarted(g_nDirectStepLimitMs)) {
    proc.close();
    return run;
  }
  run.bStarted = true;
  // The wait runs the GUI thread's event loop, so the window keeps being
  // drawn while a 4096-bit key is made; the operator's clicks and keys wait
  // until the step is over, as they did while the thread was blocked.
  bool bTimedOut = false;
  if (proc.state() != QProcess::NotRunning) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
      bTimedOut = true;
      loop.quit();
    });
    limit.start(g_nDirectStepLimitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  run.bFinished = !bTimedOut && proc.state() == QProcess::NotRunning &&
                  proc.exitStatus() == QProcess::NormalExit;
  // The bytes up to the first NUL, as UTF-8.
  run.output = QString::fromUtf8(proc.readAll().constData());
  run.nExitCode = run.bFinished ? proc.exitCode()
                  : bTimedOut   ? kExitCodeProcessBase - static_cast<int>(QProcess::Timedout)
                                : WaitFailureCode(proc);
  // Ends the process when it is still running.
  proc.close();
  return run;
}

bool RunDirectStep(const StepFrame& frame, const ToolStep& step, const QString& startTitle,
                   const QString& startText, const QString& failTitle) {
  const DirectRun run = RunDirect(step.program, step.arguments);
  if (!run.bStarted) {
    seams::Critical(frame.window, startTitle, startText);
    return false;
  }
  if (!run.Succeeded()) {
    frame.log->AppendRed({run.output, steptext::ExitCodeLine(run.nExitCode)});
    seams::Critical(frame.window, failTitle, WindowText::tr("Failed!"));
    return false;
  }
  frame.log->Append(run.output);
  return true;
}

}  // namespace steps
