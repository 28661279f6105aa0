// Small file helpers of the pages: the time stamp of now, whether a path is
// a regular file, a file's folder, and the renames that put a file in place.
#pragma once

#include <QString>

namespace wf {

// "yyyyMMddHHmmss" of the local time: names work folders and outputs.
QString TimeStampNow();

// True when `path` names an existing regular file (an empty path never does).
bool IsFile(const QString& path);
// Absolute folder of `path`.
QString AbsoluteDir(const QString& path);

// rename(2) of any entry: replaces `to` in one step and moves a link as the
// link, also one whose target is gone. False (and nothing changed) on failure.
bool RenameEntry(const QString& from, const QString& to);

// Puts the file `from` in place of `to` in one rename: `to` is never gone
// while `from` is not yet in its place. False (and nothing changed) on failure.
bool ReplaceFile(const QString& from, const QString& to);

}  // namespace wf
