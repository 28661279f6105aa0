#include "path_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <string>
#include <vector>

namespace ks {

bool IsEnglishPath(const QString& path) {
  for (const QChar c : path) {
    const ushort code = c.unicode();
    if (code == 0) break;
    if (code > 127) return false;
  }
  return true;
}

InputFileState CheckInputFile(const QString& path) {
  if (path.isEmpty()) return InputFileState::kMissing;
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::stat(native.constData(), &st) != 0) return InputFileState::kMissing;
  // Decided before anything is opened: opening a FIFO or a device can block
  // or act on it.
  if (!S_ISREG(st.st_mode)) return InputFileState::kNotRegular;
  const int fd = ::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return InputFileState::kUnreadable;
  // The name may have been swapped for something else meanwhile.
  const bool bRegular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return bRegular ? InputFileState::kReadable : InputFileState::kNotRegular;
}

namespace {

constexpr mode_t kOwnerRights = S_IRUSR | S_IWUSR | S_IXUSR;

// Empties the folder open as `dirFd` (which this call closes). Entries are
// reached relative to their folder's descriptor and opened with O_NOFOLLOW,
// so a link swapped in for a folder is never entered.
bool EmptyFolder(int dirFd) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = ok && errno == ENOENT;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // Files, links, devices, sockets: removing the name is all it takes.
      if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    if ((st.st_mode & kOwnerRights) != kOwnerRights)
      fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | kOwnerRights, AT_SYMLINK_NOFOLLOW);
    const int childFd =
        openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (childFd < 0 || !EmptyFolder(childFd)) {
      ok = false;
      continue;
    }
    if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  }
  closedir(dir);
  return ok;
}

}  // namespace

bool RemoveDirTree(const QString& path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  const QString clean = QDir::cleanPath(path);
  if (clean == QLatin1String("/")) return false;
  const QByteArray native = QFile::encodeName(clean);
  struct stat st;
  if (lstat(native.constData(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & kOwnerRights) != kOwnerRights)
    fchmodat(AT_FDCWD, native.constData(), (st.st_mode & 07777) | kOwnerRights,
             AT_SYMLINK_NOFOLLOW);
  const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool emptied = EmptyFolder(fd);
  return emptied && rmdir(native.constData()) == 0;
}

QString FindPartitionFile(const QString& dir, const QString& prefix) {
  QDir folder(dir);
  if (dir.isEmpty() || !folder.exists()) return QString();
  const QFileInfoList files =
      folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& file : files) {
    if (file.suffix().compare(QLatin1String("PARTITION"), Qt::CaseInsensitive) == 0 &&
        file.baseName().startsWith(prefix, Qt::CaseInsensitive))
      return file.absoluteFilePath();
  }
  return QString();
}

}  // namespace ks
