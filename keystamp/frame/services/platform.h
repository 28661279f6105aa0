// The few services keystamp needs from the operating system, in one place:
// where the JDK lives, how much physical memory is free for a Java heap, how a
// child's search path is extended and searched, and the child process class
// every step runs its tool with.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace platform {

// Debian's alternatives link to the default JVM.
extern const char kDebianDefaultJvm[];

// Home folder of the JDK: JAVA_HOME of `env` when it holds bin/java, else the
// real path of `java` found on the PATH of `env`, two levels up (…/bin/java),
// else `defaultJvm` when it holds bin/java. Empty when none of them does.
QString FindJdkHome(const QProcessEnvironment& env, const QString& defaultJvm = kDebianDefaultJvm);

// `path` with `dir` appended as its last entry: entries are separated by ":",
// and neither an empty `path` nor an empty `dir` leaves an empty entry behind.
QString AppendSearchPath(const QString& path, const QString& dir);

// Absolute path of the executable `name` looked up in `searchPath` (entries
// separated by ":"). A name holding a "/" is a path: a relative one is made
// absolute against keystamp's current folder. Empty when no executable of
// that name is found on the search path.
QString FindProgram(const QString& name, const QString& searchPath);

// The PATH a child started with `process` will see: its own environment when
// one was set, else the environment of keystamp.
QString ChildSearchPath(const QProcess& process);

// Bytes of physical memory available for new work: "MemAvailable" of the
// meminfo file (in kB there), 0 when the file or the line is missing.
quint64 AvailablePhysicalMemory();
quint64 ParseMemAvailable(const QByteArray& meminfo);
// The meminfo file read by AvailablePhysicalMemory ("/proc/meminfo"); tests
// point it at a fixture.
extern QString g_strMemInfoPath;

// The process class of every child keystamp starts: its standard input is the
// null device and it runs in a session of its own, without a controlling
// terminal, so a tool that asks a question (or opens /dev/tty for a password)
// fails at once instead of waiting for an answer nobody can give.
class QChildProcess : public QProcess {
  Q_OBJECT
 public:
  explicit QChildProcess(QObject* parent = nullptr);

 protected:
  void setupChildProcess() override;
};

}  // namespace platform
