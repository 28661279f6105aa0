/*
 * Whole-file helpers over QFile: a failed open reads as an empty array, and a write counts only
 * when every byte went out.
 */
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qtsupport {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

}  // namespace qtsupport
