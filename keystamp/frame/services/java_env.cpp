/*
 * Finds a JDK and puts its bin folder on a child's PATH, then checks Java by running "java
 * -version". SetupJavaEnv writes g_strJavaHome as a side effect, so CheckJavaEnv sets it too. The
 * forms without arguments use keystamp's own environment and Debian's default JVM link.
 */
#include "java_env.h"

#include <QDir>
#include <QProcess>

#include "platform.h"

bool g_bJavaEnvOk = true;
QString g_strJavaHome;

bool SetupJavaEnv(QProcess* process, const QProcessEnvironment& env, const QString& defaultJvm) {
  // Overwritten on every call, and left empty when no JDK is found.
  g_strJavaHome = platform::FindJdkHome(env, defaultJvm);
  if (g_strJavaHome.isEmpty()) return false;
  QProcessEnvironment childEnv = env;
  // The JDK's bin goes last, so a java earlier on PATH still wins: PATH "/usr/bin" with home
  // "/opt/jdk" gives "/usr/bin:/opt/jdk/bin".
  childEnv.insert(QStringLiteral("PATH"),
                  platform::AppendSearchPath(env.value(QStringLiteral("PATH")),
                                             QDir(g_strJavaHome).filePath(QStringLiteral("bin"))));
  process->setProcessEnvironment(childEnv);
  return true;
}

bool SetupJavaEnv(QProcess* process) {
  return SetupJavaEnv(process, QProcessEnvironment::systemEnvironment(),
                      QString::fromLatin1(platform::kDebianDefaultJvm));
}

bool IsJavaBanner(const QByteArray& output) {
  return output.contains("java version") || output.contains("openjdk version");
}

bool CheckJavaEnv(const QProcessEnvironment& env, const QString& defaultJvm) {
  platform::QChildProcess process;
  // Whether a JDK was found does not matter here: java may still be on PATH.
  if (!SetupJavaEnv(&process, env, defaultJvm)) process.setProcessEnvironment(env);
  // Merged, so the banner is read whether java writes it to standard output or to standard error.
  process.setProcessChannelMode(QProcess::MergedChannels);
  // Looked up on the child's PATH: QProcess would search keystamp's own.
  const QString java =
      platform::FindProgram(QStringLiteral("java"), platform::ChildSearchPath(process));
  if (java.isEmpty()) return false;
  process.start(java, {QStringLiteral("-version")}, QIODevice::ReadWrite);
  bool result = false;
  // Both waits have no limit.
  if (process.waitForStarted(-1) && process.waitForFinished(-1))
    result = IsJavaBanner(process.readAllStandardOutput());
  process.close();
  return result;
}

bool CheckJavaEnv() {
  return CheckJavaEnv(QProcessEnvironment::systemEnvironment(),
                      QString::fromLatin1(platform::kDebianDefaultJvm));
}
