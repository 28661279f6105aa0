#include "direct_step.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "dialog_seams.h"
#include "keystamp_rdn.h"
#include "platform.h"
#include "startup.h"
#include "step_texts.h"
#include "tool_commands.h"

namespace keys {

namespace {

// The code of a run that did not end by itself: -1100 minus the process
// error, as for every other step whose wait fails.
int WaitFailureCode(const QProcess& proc) { return -1100 - static_cast<int>(proc.error()); }

}  // namespace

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
                  : bTimedOut   ? -1100 - static_cast<int>(QProcess::Timedout)
                                : WaitFailureCode(proc);
  // Ends the process when it is still running.
  proc.close();
  return run;
}

void AppendRedLog(Keystamp_RDN* window, const QString& text) {
  window->ui.outMsgEdit->setTextColor(g_colorRed);
  window->AppendLog(text);
  window->ui.outMsgEdit->setTextColor(g_colorBlack);
}

bool RequireWritten(Keystamp_RDN* window, const QString& path, const QString& title,
                    const QString& text) {
  const QFileInfo info(path);
  if (info.isFile() && info.size() > 0) return true;
  AppendRedLog(window, Keystamp_RDN::tr("Not written: %1").arg(path));
  seams::Critical(window, title, text);
  return false;
}

bool RunDirectStep(Keystamp_RDN* window, const wf::ToolStep& step, const QString& startTitle,
                   const QString& startText, const QString& failTitle) {
  const DirectRun run = RunDirect(step.program, step.arguments);
  if (!run.bStarted) {
    seams::Critical(window, startTitle, startText);
    return false;
  }
  if (!run.Succeeded()) {
    window->ui.outMsgEdit->setTextColor(g_colorRed);
    window->AppendLog(run.output);
    window->AppendLog(steptext::ExitCodeLine(run.nExitCode));
    window->ui.outMsgEdit->setTextColor(g_colorBlack);
    seams::Critical(window, failTitle, Keystamp_RDN::tr("Failed!"));
    return false;
  }
  window->AppendLog(run.output);
  return true;
}

}  // namespace keys
