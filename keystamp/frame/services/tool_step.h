// The external steps of every workflow: a tool under the slot's waiting
// dialog, the Java step, the command step with a dialog of its own, the
// direct step that the slot starts itself, and the copy job. Each logs its
// command and the tool's output to the log pane and reports a failure in a
// box; none parses what a tool printed.
#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class LogPane;
class QObject;
class QQvlWaiting;
class QWidget;

namespace steps {

// How a step runs.
enum class StepKind {
  kTool,     // under the slot's waiting dialog, reading `channel`
  kJava,     // "java <heap> -jar <program> <arguments>" under the slot's dialog
  kCommand,  // with a waiting dialog of its own, in `workDir` when set
  kDirect,   // started by the slot itself, no dialog, both channels read
};

// One step: what runs (program and arguments, one value an argument, never
// a shell) and the line the log shows for it, which is informative only and
// may spell the arguments differently.
struct ToolStep {
  StepKind kind = StepKind::kTool;
  QString program;  // a Java step: the jar
  QStringList arguments;
  QString logLine;  // empty for a Java step, which logs its own command line
  QProcess::ProcessChannel channel = QProcess::StandardOutput;
  // The folder a command step runs in, or a tool step for itself alone;
  // null: keystamp's own (a tool step: the slot process's current one).
  QString workDir;
  // A tool step whose standard output is what it answers (a listing): kept
  // here after exit code 0 instead of logged; `channel` is then the one logged.
  QByteArray* answer = nullptr;
};

// What every step writes to and belongs to: the log pane, the window its
// boxes and dialogs are shown over, and the receiver of the runner's
// hand-over (an object with the two ExcProc slots).
struct StepFrame {
  LogPane* log = nullptr;
  QWidget* window = nullptr;
  QObject* receiver = nullptr;
};

// Tool step: appends logLine, runs program with args under `waiting`, then
// appends what the process wrote on `channel`. Returns the exit code. A
// non-zero code that is not in acceptedCodes is reported: the output (and
// "ExitCode: 0x%x" when bLogExitCode) in red, a critical box failTitle /
// failText, and the process is closed.
int ToolWithWaiting(const StepFrame& frame, QProcess* proc, QQvlWaiting* waiting,
                    const QString& program, const QStringList& args, const QString& logLine,
                    QProcess::ProcessChannel channel, const QString& failTitle,
                    const QString& failText, const QList<int>& acceptedCodes = {},
                    bool bLogExitCode = true);

// Java step: heap option from the available memory, the JDK's bin folder on
// the search path of proc (for this and the later steps of the slot), then
// "java <heap> -jar <jar> <args...>" as a tool step reading standard error.
int JavaWithWaiting(const StepFrame& frame, QProcess* proc, QQvlWaiting* waiting,
                    const QString& jarPath, const QStringList& args, const QString& failTitle,
                    const QString& failText);

// Command step with its own waiting dialog "...Please Wait..." and process,
// in workDir unless it is null; true when the exit code was 0. `cmd` is the
// command line as it is logged; what runs is `program` with `args`.
bool CommandWithWaiting(const StepFrame& frame, const QString& cmd, const QString& program,
                        const QStringList& args, const QString& title, const QString& workDir);

// Runs a tool, Java or command step with the slot's process and waiting
// dialog (a command step brings its own) and reports a failure: a tool or
// Java step with the box failTitle / failText, a command step with
// failTitle / "Failed!". Returns the exit code of a tool or Java step; a
// command step gives 0 on success, else 1 (its code is in the log). A code
// in `accepted` is no failure.
int RunStep(const StepFrame& frame, QProcess* proc, QQvlWaiting* waiting, const ToolStep& step,
            const QString& failTitle, const QString& failText, const QList<int>& accepted = {});

// Copies src to dst on the runner's thread under `waiting`; 0 on success,
// -1 when the copy failed (dst exists already, src is missing), -1100 when
// the system refused the runner's thread.
int CopyWithWaiting(QObject* receiver, QQvlWaiting* waiting, const QString& src,
                    const QString& dst);

// The direct step: started by the slot itself, without the waiting dialog,
// with a limit for its start and one for its end; what it printed on either
// channel is read back, since the engine reports on standard output.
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
// reports it. Not started: the critical box startTitle / startText. Not
// ended in time, ended with a non-zero code or crashed: its output and
// "ExitCode: 0x%x" in red, then the box failTitle / "Failed!". Else its
// output is logged and the result is true; the caller then checks the files
// the step writes. The caller logs the step's line when it starts the step.
bool RunDirectStep(const StepFrame& frame, const ToolStep& step, const QString& startTitle,
                   const QString& startText, const QString& failTitle);

}  // namespace steps
