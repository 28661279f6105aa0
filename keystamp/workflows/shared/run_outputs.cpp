#include "run_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "key_names.h"
#include "page_host.h"
#include "window_text.h"
#include "workflow_support.h"

namespace wf {

namespace {

using ks::WindowText;

// Names tried for one set-aside before the run gives up.
constexpr int kMaxBackupNames = 100;

// The two names are one entry (a link is compared as the link).
bool SameEntry(const QString& a, const QString& b) {
  struct stat sa, sb;
  return ::lstat(QFile::encodeName(a).constData(), &sa) == 0 &&
         ::lstat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

RunOutputs::RunOutputs(PageHost& host, const QString& stamp) : host_(host), stamp_(stamp) {}

RunOutputs::~RunOutputs() {
  if (!committed_) Undo();
  for (const QString& path : temporaries_) QFile::remove(path);
}

bool RunOutputs::SetAside(const QString& path, bool bOriginal, bool bMove) {
  Entry e{path, QString(), bOriginal};
  // A folder under the name is nobody's output: the run does not put a
  // file in its place.
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink()) return false;
  if (keys::NameTaken(path)) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < kMaxBackupNames && e.backup.isEmpty(); ++n) {
      const QString backup = path + QLatin1Char('.') + stamp_ +
                             (n ? QStringLiteral("-%1").arg(n) : QString()) +
                             QStringLiteral(".orig");
      if (keys::NameTaken(backup)) continue;
      // A second link leaves the name as it is until the run's own rename
      // replaces it; a link itself is linked, never what it points to.
      if (!bMove && ::linkat(AT_FDCWD, from.constData(), AT_FDCWD,
                             QFile::encodeName(backup).constData(), 0) == 0) {
        e.backup = backup;
      } else if (!bMove && errno == EEXIST) {
        continue;
      } else if (RenameEntry(path, backup)) {
        e.backup = backup;
      } else {
        return false;
      }
    }
    if (e.backup.isEmpty()) return false;
  }
  done_.append(e);
  return true;
}

// A tool may write into the file under the name (truncate and write) rather
// than replace it: what stood there is moved away, so no byte of it is
// touched.
bool RunOutputs::Reserve(const QString& path) { return SetAside(path, false, true); }

RunOutputs::Replaced RunOutputs::ReplaceOriginal(const QString& output, const QString& input) {
  if (!keys::NameTaken(input) || !SetAside(input, true, false)) return Replaced::kNotSetAside;
  return ReplaceFile(output, input) ? Replaced::kDone : Replaced::kNotRenamed;
}

void RunOutputs::Stage(const QString& staged, const QString& target, const QString& failTitle,
                       const QString& failText) {
  staged_.append({staged, target, failTitle, failText});
}

void RunOutputs::AddTemporary(const QString& path) { temporaries_ << path; }

void RunOutputs::RemoveTemporary(const QString& path) {
  QFile::remove(path);
  temporaries_.removeAll(path);
}

bool RunOutputs::Commit() {
  for (const Staged& s : staged_) {
    if (SetAside(s.target, false, false) && ReplaceFile(s.staged, s.target)) continue;
    host_.LogRed(WindowText::tr("Cannot put %1 in place").arg(s.target));
    host_.Critical(s.failTitle, s.failText);
    Undo();
    return false;
  }
  for (const Entry& e : done_)
    if (!e.backup.isEmpty()) QFile::remove(e.backup);
  done_.clear();
  staged_.clear();
  committed_ = true;
  return true;
}

// Last change first: each name the run wrote gets back what stood there (an
// output of this run under it is removed first), and a set-aside that still
// is what stands under its name just goes.
void RunOutputs::Undo() {
  for (auto it = done_.crbegin(); it != done_.crend(); ++it) {
    if (!it->backup.isEmpty() && SameEntry(it->path, it->backup)) {
      QFile::remove(it->backup);
      continue;
    }
    if (!it->bOriginal && QFileInfo::exists(it->path) && QFile::remove(it->path)) {
      host_.Log(WindowText::tr("Removed output of the failed run:"));
      host_.Log(it->path);
    }
    if (it->backup.isEmpty()) continue;
    if (RenameEntry(it->backup, it->path)) {
      host_.Log(it->bOriginal ? WindowText::tr("Restored origin file:")
                              : WindowText::tr("Restored earlier output:"));
      host_.Log(it->path);
    } else {
      host_.Log(WindowText::tr("Could not put back, kept as:"));
      host_.Log(it->backup);
    }
  }
  done_.clear();
}

}  // namespace wf
