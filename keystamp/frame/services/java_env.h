// The process-wide Java state: whether Java runs, where the JDK lives, and
// the check that a Java runtime can be started.
#pragma once

#include <QProcessEnvironment>
#include <QString>

class QProcess;

// False when the operator chose to go on without Java: the package inputs then
// offer burning images only, since the OTA workflows end with a Java step.
extern bool g_bJavaEnvOk;
// Home folder of the JDK found at start-up; its bin folder goes on the search
// path of every Java step. Empty when no JDK was found.
extern QString g_strJavaHome;

// Looks up the JDK home, stores it in g_strJavaHome and gives `process` an
// environment whose PATH ends with the JDK's bin folder. False (and
// g_strJavaHome empty) when no JDK was found.
bool SetupJavaEnv(QProcess* process);
bool SetupJavaEnv(QProcess* process, const QProcessEnvironment& env, const QString& defaultJvm);

// True when "java -version" can be run and prints a Java banner.
bool CheckJavaEnv();
bool CheckJavaEnv(const QProcessEnvironment& env, const QString& defaultJvm);

// The banner of "java -version": Oracle's runtimes write "java version",
// OpenJDK builds (Debian's among them) "openjdk version".
bool IsJavaBanner(const QByteArray& output);
