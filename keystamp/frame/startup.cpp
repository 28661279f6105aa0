#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QObject>

#include "platform.h"
#include "dialog_seams.h"
#include "keystamp_rdn.h"

bool g_bJavaEnvOk = true;
QString g_strJavaHome;
const QColor g_colorRed(255, 0, 0, 255);
const QColor g_colorBlack(0, 0, 0, 255);

bool SetupJavaEnv(QProcess* process, const QProcessEnvironment& env, const QString& defaultJvm) {
  g_strJavaHome = platform::FindJdkHome(env, defaultJvm);
  if (g_strJavaHome.isEmpty()) return false;
  QProcessEnvironment childEnv = env;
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
  process.setProcessChannelMode(QProcess::MergedChannels);
  // Looked up on the child's PATH: QProcess would search keystamp's own.
  const QString java = platform::FindProgram(QStringLiteral("java"),
                                             platform::ChildSearchPath(process));
  if (java.isEmpty()) return false;
  process.start(java, {QStringLiteral("-version")}, QIODevice::ReadWrite);
  bool result = false;
  if (process.waitForStarted(-1) && process.waitForFinished(-1))
    result = IsJavaBanner(process.readAllStandardOutput());
  process.close();
  return result;
}

bool CheckJavaEnv() {
  return CheckJavaEnv(QProcessEnvironment::systemEnvironment(),
                      QString::fromLatin1(platform::kDebianDefaultJvm));
}

bool AskGoOnWithoutJava() {
  const QMessageBox::StandardButton answer = seams::ShowMessage(
      QMessageBox::Warning, nullptr, QObject::tr("Java environment"),
      QObject::tr("Please install JDK and configurate variable environment \"path\" and restart "
                  "computer,            than run APP again!"),
      QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
  return answer == QMessageBox::Discard;
}

int KeystampMain(QApplication& app) {
  g_bJavaEnvOk = true;
  if (!CheckJavaEnv()) {
    // Cancel, Escape or closing the box: no window, exit code 0.
    if (!AskGoOnWithoutJava()) return 0;
    g_bJavaEnvOk = false;
  }
  Keystamp_RDN window;
  window.show();
  return app.exec();
}
