#include "key_names.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace keys {

bool KeySetNamesFor(int nBits, int nExp, KeySetNames* names) {
  if (nBits != 1024 && nBits != 2048) return false;
  if (nExp != 65537 && nExp != 79691) return false;
  // The digit of the extensions is the length in units of 1024 bits.
  const QString n = QString::number(nBits / 1024);
  names->folderSuffix = QStringLiteral("_RSA%1_E%2").arg(nBits).arg(nExp);
  names->ned = QStringLiteral("/ned.k%1a").arg(n);
  names->nxd = QStringLiteral("/nxd.k%1d").arg(n);
  names->nex = QStringLiteral("/nex.k%1e").arg(n);
  names->txt = QStringLiteral("/txt.k%1t").arg(n);
  names->aes = QStringLiteral("/k%1.aes").arg(n);
  names->keyLen = QString::number(nBits);
  names->keyExp = nExp == 65537 ? QStringLiteral("0x10001") : QStringLiteral("0x1374B");
  return true;
}

qint64 g_nClockShiftSecs = 0;

namespace {
const QString kStampFormat = QStringLiteral("yyyyMMddHHmmss");
}  // namespace

QString CurrentTimeStamp() {
  return QDateTime::currentDateTime().addSecs(g_nClockShiftSecs).toString(kStampFormat);
}

QString StampAfter(const QString& stamp) {
  // Read as UTC, the stamp is plain calendar arithmetic: no time zone can
  // map the next second back onto a stamp already tried.
  const QDateTime time(QDate::fromString(stamp.left(8), QStringLiteral("yyyyMMdd")),
                       QTime::fromString(stamp.mid(8), QStringLiteral("HHmmss")), Qt::UTC);
  if (stamp.size() != 14 || !time.isValid()) return CurrentTimeStamp();
  return time.addSecs(1).toString(kStampFormat);
}

bool NameTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

QString FreeTimeStamp(const std::function<bool(const QString& stamp)>& isTaken,
                      const QString& from) {
  QString stamp = from.isEmpty() ? CurrentTimeStamp() : from;
  // Each taken stamp is an entry of its folder: the walk ends.
  while (isTaken(stamp)) stamp = StampAfter(stamp);
  return stamp;
}

bool MakeNewOwnerOnlyDir(const QString& path, bool* pbExisted) {
  if (pbExisted) *pbExisted = false;
  if (path.isEmpty()) return false;
  // mkdir with the mode at once: the folder is never open to others, not
  // even for a moment, and an existing one is never taken over.
  if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return true;
  if (pbExisted) *pbExisted = errno == EEXIST;
  return false;
}

bool MakeOwnerOnlyPath(const QString& path) {
  if (path.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  if (QFileInfo(clean).isDir()) return true;
  const QString parent = QFileInfo(clean).path();
  if (parent != clean && !MakeOwnerOnlyPath(parent)) return false;
  bool bExisted = false;
  if (MakeNewOwnerOnlyDir(clean, &bExisted)) return true;
  return bExisted && QFileInfo(clean).isDir();
}

QString MakeStampedKeyFolder(const QString& parent, const QString& suffix, QString* pStamp) {
  if (!MakeOwnerOnlyPath(parent)) return QString();
  QString stamp = pStamp->isEmpty() ? CurrentTimeStamp() : *pStamp;
  for (;;) {
    const QString folder = parent + QLatin1Char('/') + stamp + suffix;
    bool bExisted = false;
    if (MakeNewOwnerOnlyDir(folder, &bExisted)) {
      *pStamp = stamp;
      return folder;
    }
    if (!bExisted) return QString();
    stamp = StampAfter(stamp);
  }
}

QString FreshStampedFile(const QString& folder, const QString& suffix, QString* pStamp) {
  const auto pathOf = [&](const QString& stamp) {
    return folder + QLatin1Char('/') + stamp + suffix;
  };
  *pStamp = FreeTimeStamp([&](const QString& stamp) { return NameTaken(pathOf(stamp)); }, *pStamp);
  return pathOf(*pStamp);
}

}  // namespace keys
