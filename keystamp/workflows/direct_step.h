// The direct engine step of the key pages and the efuse step: the engine is
// started by the slot itself, without the waiting dialog, with a limit for
// its start and one for its end; what it printed on either channel is read
// back, since the engine reports on standard output.
#pragma once

#include <QString>
#include <QStringList>

class Keystamp_RDN;
namespace wf {
struct ToolStep;
}

namespace keys {

struct DirectRun {
  bool bStarted = false;   // started within the limit
  bool bFinished = false;  // and ended within the limit (else it was ended)
  int nExitCode = -1;      // the exit code once it ended normally
  QString output;          // standard output and standard error, merged
  bool Succeeded() const { return bStarted && bFinished && nExitCode == 0; }
};

// Runs program with args (one value an argument, no shell) and waits for it.
DirectRun RunDirect(const QString& program, const QStringList& args);

// The limit for the start and the one for the end, 30000 ms each; a test
// may lower them to see a step that does not end in time.
extern int g_nDirectStepLimitMs;

// One direct step of a page: runs the step's program with its arguments and
// reports it. Not
// started: the critical box startTitle / startText. Not ended in time, ended
// with a non-zero code or crashed: its output and "ExitCode: 0x%x" in red,
// then the box failTitle / "Failed!". Else its output is logged and the
// result is true; the caller then checks the files the step writes.
// The caller logs the step's line when it starts the step.
bool RunDirectStep(Keystamp_RDN* window, const wf::ToolStep& step, const QString& startTitle,
                   const QString& startText, const QString& failTitle);

// Appends text to the log pane in red, then goes back to black.
void AppendRedLog(Keystamp_RDN* window, const QString& text);

// A file a key step reports: it must be a regular file that is not empty
// (a full disk leaves a created file empty, or none at all). Otherwise
// "Not written: <path>" in red, the critical box title / text, and false.
bool RequireWritten(Keystamp_RDN* window, const QString& path, const QString& title,
                    const QString& text);

}  // namespace keys
