#include "work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "key_names.h"
#include "path_helpers.h"

namespace wf {

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMddHHmmss");

// Names tried after the first one before the page gives up: a folder full
// of entries named by stamps is someone's doing, not a clock's.
constexpr int kMaxNamesTried = 1000;

bool Identity(const QString& path, quint64* device, quint64* inode) {
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid())
    return false;
  *device = static_cast<quint64>(st.st_dev);
  *inode = static_cast<quint64>(st.st_ino);
  return true;
}

}  // namespace

bool PageWorkFolder::IsIntact() const {
  quint64 dev = 0, ino = 0;
  return HasFolder() && Identity(path, &dev, &ino) && dev == device && ino == inode;
}

bool PageWorkFolder::IsFresh(const QString& workPath) const {
  return bUnpacked && !workPath.isEmpty() && path == workPath && IsIntact();
}

bool MakePageWorkFolder(PageWorkFolder& folder, const QString& parent) {
  folder.path.clear();
  folder.bUnpacked = false;
  const QString dir = QDir::cleanPath(parent);
  QString name = folder.stamp;
  for (int i = 0; i <= kMaxNamesTried && !name.isEmpty(); ++i, name = keys::StampAfter(name)) {
    const QString path = dir + QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The umask may have taken rights from the owner too; nobody else gets
    // any. Through the folder itself, never through a name swapped meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    const bool bOwn =
        fd >= 0 && ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (fd >= 0) ::close(fd);
    if (!bOwn) return false;
    folder.path = path;
    folder.device = static_cast<quint64>(st.st_dev);
    folder.inode = static_cast<quint64>(st.st_ino);
    return true;
  }
  return false;
}

void RemovePageWorkFolder(PageWorkFolder& folder) {
  if (folder.IsIntact()) ks::RemoveDirTree(folder.path);
  folder.path.clear();
  folder.device = folder.inode = 0;
  folder.bUnpacked = false;
}

Renewal RenewPageWorkFolder(PageWorkFolder& folder, const QString& parent) {
  const QString old = folder.path;
  const bool bOurs = folder.IsIntact();
  RemovePageWorkFolder(folder);
  if (bOurs && QFileInfo::exists(old)) return Renewal::kOldStays;
  if (folder.stamp.isEmpty()) folder.stamp = keys::CurrentTimeStamp();
  return MakePageWorkFolder(folder, parent) ? Renewal::kMade : Renewal::kNotMade;
}

}  // namespace wf
