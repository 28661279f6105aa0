/*
 * Thin wrappers that give the pages a time stamp, a regular-file test and a file's absolute
 * folder, and that rename with std::rename so an existing target is replaced in one step rather
 * than removed first.
 */
#include "workflow_support.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "key_names.h"

namespace wf {

QString TimeStampNow() { return keys::CurrentTimeStamp(); }

bool IsFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString AbsoluteDir(const QString& path) { return QFileInfo(path).absolutePath(); }

bool RenameEntry(const QString& from, const QString& to) {
  // QFile::rename refuses an existing target and would need it removed first.
  return !from.isEmpty() && !to.isEmpty() &&
         std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool ReplaceFile(const QString& from, const QString& to) {
  // The IsFile check comes first, so a missing, empty or folder path is never renamed over `to`.
  return IsFile(from) && RenameEntry(from, to);
}

}  // namespace wf
