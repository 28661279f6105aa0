// What 7-Zip's technical listing ("l -slt -ba") says a package holds, and
// the checks made on it: which images sit at the package root, and whether
// the root entries a page put in hold the bytes it put in.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace wf {

struct PackageEntry {
  QString path;  // inside the package, "/" between folders
  bool bFolder = false;
  qint64 size = -1;
  QString crc;  // CRC-32 as 7-Zip lists it (8 hexadecimal digits), empty when not listed
};

// The entries of a listing, in its order.
QList<PackageEntry> ParsePackageListing(const QByteArray& listing);

// The files at the package root whose names end in ".img", the entries a
// "*.img" of 7-Zip matches. Names 7-Zip could take for something else than
// a name (a list file "@...", a backslash, which the bin folder's 7-Zip turns
// into a folder separator) are left out: no partition is named so.
QStringList RootImages(const QList<PackageEntry>& entries);

// CRC-32 of a file's bytes as 7-Zip lists it; empty when it cannot be read.
QString FileCrc32(const QString& path);

// The first of `files` that the package root does not hold as it stands on
// disk: no file entry of its name, or one (of several of that name, any)
// with other bytes (size or CRC-32). Empty when every one is there as put in.
QString FirstEntryNotAsPut(const QList<PackageEntry>& entries, const QStringList& files);

}  // namespace wf
