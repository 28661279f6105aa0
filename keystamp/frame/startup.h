// Start-up of keystamp: the process-wide Java state and log colours, and the
// check that a Java runtime can be started before the main window opens.
#pragma once

#include <QColor>
#include <QProcessEnvironment>
#include <QString>

class QApplication;
class QProcess;

// False when the operator chose to go on without Java: the package inputs then
// offer burning images only, since the OTA workflows end with a Java step.
extern bool g_bJavaEnvOk;
// Home folder of the JDK found at start-up; its bin folder goes on the search
// path of every Java step. Empty when no JDK was found.
extern QString g_strJavaHome;
// Log pane colours: failure text is red, everything else black.
extern const QColor g_colorRed;
extern const QColor g_colorBlack;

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

// The warning shown when the check fails. True when the operator chose to go
// on without Java (Discard); false ends the program.
bool AskGoOnWithoutJava();

// The start-up sequence of the program: the Java check, the warning when it
// fails (Cancel ends here with 0, Discard goes on with g_bJavaEnvOk false),
// then the main window and the event loop, whose result it returns.
int KeystampMain(QApplication& app);
