#include "platform.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace platform {

const char kDebianDefaultJvm[] = "/usr/lib/jvm/default-java";

QString g_strMemInfoPath = QStringLiteral("/proc/meminfo");

namespace {

bool HoldsJava(const QString& home) {
  if (home.isEmpty()) return false;
  QFileInfo java(QDir(home).filePath(QStringLiteral("bin/java")));
  return java.isFile() && java.isExecutable();
}

}  // namespace

QString FindJdkHome(const QProcessEnvironment& env, const QString& defaultJvm) {
  const QString javaHome = env.value(QStringLiteral("JAVA_HOME"));
  if (HoldsJava(javaHome)) return QDir::cleanPath(javaHome);

  const QString onPath = FindProgram(QStringLiteral("java"), env.value(QStringLiteral("PATH")));
  if (!onPath.isEmpty()) {
    const QString real = QFileInfo(onPath).canonicalFilePath();
    if (!real.isEmpty()) {
      // <home>/bin/java; a java that does not sit in a bin folder has no home.
      QDir bin = QFileInfo(real).dir();
      if (bin.dirName() == QLatin1String("bin") && bin.cdUp() && HoldsJava(bin.path()))
        return bin.path();
    }
  }
  if (HoldsJava(defaultJvm)) return QDir::cleanPath(defaultJvm);
  return QString();
}

QString AppendSearchPath(const QString& path, const QString& dir) {
  QStringList entries = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  if (!dir.isEmpty()) entries << dir;
  return entries.join(QLatin1Char(':'));
}

QString FindProgram(const QString& name, const QString& searchPath) {
  if (name.isEmpty()) return QString();
  // A path is taken from keystamp's own folder, not from the child's working
  // folder, which a step may set elsewhere.
  if (name.contains(QLatin1Char('/'))) return QDir::current().absoluteFilePath(name);
  for (const QString& entry : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    // A relative entry would depend on the folder keystamp was started in.
    if (!entry.startsWith(QLatin1Char('/'))) continue;
    QFileInfo candidate(QDir(entry).filePath(name));
    if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
  }
  return QString();
}

QString ChildSearchPath(const QProcess& process) {
  QProcessEnvironment env = process.processEnvironment();
  if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
  return env.value(QStringLiteral("PATH"));
}

quint64 ParseMemAvailable(const QByteArray& meminfo) {
  for (const QByteArray& line : meminfo.split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    const QList<QByteArray> words = line.mid(13).simplified().split(' ');
    bool ok = false;
    const quint64 kb = words.value(0).toULongLong(&ok);
    if (!ok) return 0;
    if (words.value(1) != "kB" && !words.value(1).isEmpty()) return 0;
    if (kb > ~quint64(0) / 1024u) return ~quint64(0);
    return kb * 1024u;
  }
  return 0;
}

quint64 AvailablePhysicalMemory() {
  QFile file(g_strMemInfoPath);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // /proc files report a size of 0: read until the end instead.
  return ParseMemAvailable(file.readAll());
}

QChildProcess::QChildProcess(QObject* parent) : QProcess(parent) {
  setStandardInputFile(QProcess::nullDevice());
}

void QChildProcess::setupChildProcess() {
  // Runs in the child between fork and exec: only async-signal-safe calls.
  ::setsid();
}

}  // namespace platform
