// Stub tools for the keystamp tests: small shell scripts written into a
// temporary bin/ folder, and the folder they live in.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "files.h"

namespace stubs {

// Writes an executable "#!/bin/sh" script `name` with `body` into `dir`
// and returns its absolute path.
inline QString WriteStub(const QString& dir, const QString& name, const QString& body) {
  QDir().mkpath(dir);
  const QString path = QDir(dir).absoluteFilePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
  file.write("#!/bin/sh\n");
  file.write(body.toUtf8());
  file.write("\n");
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup);
  return path;
}

// A script body that records its arguments (one a line) in `argvFile` and
// its working folder in `cwdFile`.
inline QString RecordingBody(const QString& argvFile, const QString& cwdFile) {
  return QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\npwd > '%2'\n")
      .arg(argvFile, cwdFile);
}

inline QStringList ReadLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("<missing %1>").arg(path)};
  QString text = QString::fromUtf8(file.readAll());
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.split(QLatin1Char('\n'));
}

using qtsupport::ReadAll;

}  // namespace stubs
