/*
 * Reads 7-Zip's technical listing into entries and checks them against files on disk. The listing
 * arrives as lines of "key = value": a Path line opens a new entry, and the lines after it fill in
 * that last entry. FileCrc32 computes the CRC-32 that 7-Zip prints, in the same form, so
 * FirstEntryNotAsPut can compare name, size and checksum.
 */
#include "package_listing.h"

#include <QFile>
#include <QFileInfo>
#include <array>

namespace wf {

namespace {

// The reflected polynomial of zip's CRC-32.
std::array<quint32, 256> Crc32Table() {
  std::array<quint32, 256> table{};
  for (quint32 i = 0; i < 256; ++i) {
    quint32 c = i;
    // Each table entry is one byte's remainder after eight shift-and-xor steps, so the main loop
    // needs one lookup per byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

QList<PackageEntry> ParsePackageListing(const QByteArray& listing) {
  QList<PackageEntry> entries;
  for (QByteArray line : listing.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    const int eq = line.indexOf(" = ");
    // A line without " = ", or one that starts with it and so has no key, is skipped.
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    const QString value = QString::fromUtf8(line.mid(eq + 3));
    if (key == "Path") {
      PackageEntry e;
      e.path = value;
      entries << e;
      continue;
    }
    // Attributes that come before the first Path line have no entry and are dropped.
    if (entries.isEmpty()) continue;
    PackageEntry& e = entries.last();
    if (key == "Folder")
      e.bFolder = value == QLatin1String("+");
    else if (key == "Size")
      e.size = value.isEmpty() ? -1 : value.toLongLong();
    else if (key == "CRC")
      e.crc = value.toUpper();
  }
  return entries;
}

QStringList RootImages(const QList<PackageEntry>& entries) {
  QStringList names;
  for (const PackageEntry& e : entries) {
    const QString& n = e.path;
    if (e.bFolder || n.size() <= 4 || !n.endsWith(QLatin1String(".img")) ||
        n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) ||
        n.startsWith(QLatin1Char('@')) || names.contains(n))
      continue;
    names << n;
  }
  return names;
}

QString FileCrc32(const QString& path) {
  static const std::array<quint32, 256> table = Crc32Table();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  quint32 crc = 0xFFFFFFFFu;
  QByteArray chunk;
  while (!(chunk = f.read(1 << 20)).isEmpty()) {
    for (const char ch : chunk) crc = table[(crc ^ static_cast<quint8>(ch)) & 0xFF] ^ (crc >> 8);
  }
  if (f.error() != QFileDevice::NoError) return QString();
  // The final xor gives 7-Zip's value, printed as 8 upper-case hex digits padded with zeros, so
  // 0x1A2B becomes "00001A2B".
  return QStringLiteral("%1").arg(crc ^ 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
}

QString FirstEntryNotAsPut(const QList<PackageEntry>& entries, const QStringList& files) {
  for (const QString& file : files) {
    const QFileInfo info(file);
    const QString name = info.fileName();
    const QString crc = FileCrc32(file);
    bool bFound = false, bSame = !crc.isEmpty();
    for (const PackageEntry& e : entries) {
      if (e.path != name) continue;
      bFound = true;
      // When several entries share the name, every one of them must match; a single differing
      // entry makes the file count as not put in.
      bSame = bSame && !e.bFolder && e.size == info.size() && e.crc == crc;
    }
    if (!bFound || !bSame) return name;
  }
  return QString();
}

}  // namespace wf
