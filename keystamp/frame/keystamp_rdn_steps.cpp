// Placeholder bodies of the shared steps, so the window links before the tool
// runner is merged; the runner's implementation replaces this file.
#include "keystamp_rdn.h"

void Keystamp_RDN::ExcProc(QProcess*, QString, QStringList, int& nExitCode) {
  nExitCode = -1100;
}

void Keystamp_RDN::ExcProc(QProcess*, QString, int& nExitCode) { nExitCode = -1100; }

int Keystamp_RDN::ExcToolWithWaiting(QProcess*, QQvlWaiting*, const QString&, const QStringList&,
                                     const QString&, QProcess::ProcessChannel, const QString&,
                                     const QString&, const QList<int>&, bool) {
  return -1100;
}

int Keystamp_RDN::ExcJavaWithWaiting(QProcess*, QQvlWaiting*, const QString&, const QStringList&,
                                     const QString&, const QString&) {
  return -1100;
}

bool Keystamp_RDN::ExcCmdWithWaiting(QString, QString) { return false; }

bool Keystamp_RDN::ExcCmdInDirWithWaiting(QString, QString, QString) { return false; }

bool Keystamp_RDN::ExcCmdWithWaiting(const QString&, const QStringList&, const QString&) {
  return false;
}

bool Keystamp_RDN::ExcCmdInDirWithWaiting(const QString&, const QStringList&, const QString&,
                                          const QString&) {
  return false;
}

bool Keystamp_RDN::ChooseInputFile(QString& member, const QString&, const QString&,
                                   const QString&) {
  member.clear();
  return false;
}

void Keystamp_RDN::RemoveDirTree(const QString&) {}

bool Keystamp_RDN::IsEnglishPath(const QString& path) {
  for (QChar c : path) {
    if (c.unicode() > 127) return false;
  }
  return true;
}

QString Keystamp_RDN::FindPartitionFile(QString, QString) { return QString(); }
