// Names of what the key pages write: the five files of a key set by RSA
// length and exponent, the time stamp that names key folders and files, and
// the owner-only folders a key set goes into.
#pragma once

#include <QString>
#include <functional>

namespace keys {

// The files of one key set, as the key generator is asked to write them.
struct KeySetNames {
  QString folderSuffix;             // "_RSA1024_E65537" ...
  QString ned, nxd, nex, txt, aes;  // "/ned.k1a" ... (appended to the folder)
  QString keyLen;                   // "1024" or "2048", as the generator reads it (decimal)
  QString keyExp;  // "0x10001" or "0x1374B", as the generator reads it (hexadecimal)
};

// The names for a modulus of nBits (1024 or 2048) and the public exponent
// nExp (65537 or 79691). False for any other pair.
bool KeySetNamesFor(int nBits, int nExp, KeySetNames* names);

// "yyyyMMddHHmmss" of the current local time (moved by g_nClockShiftSecs).
QString CurrentTimeStamp();

// Seconds added to the clock the stamps are read from; 0 in the program. A
// test sets the clock back with it.
extern qint64 g_nClockShiftSecs;

// The stamp one second after `stamp`, counted on the calendar: always later
// than `stamp`, whatever the clock reads (also where daylight-saving time
// repeats an hour of local time).
QString StampAfter(const QString& stamp);

// True when something (a link too, dangling or not) has the name `path`.
bool NameTaken(const QString& path);

// A stamp for a new folder or file: `from` (the current time when empty)
// when isTaken(stamp) is false for it, else the first later second for which
// it is. It never waits for the clock: after the clock was set back, the
// current stamp is taken as it is whenever its name is free.
QString FreeTimeStamp(const std::function<bool(const QString& stamp)>& isTaken,
                      const QString& from = QString());

// Creates `path` and every missing parent, each new folder readable by its
// owner only (0700); folders that exist keep their modes. True when the
// folder exists afterwards.
bool MakeOwnerOnlyPath(const QString& path);

// Creates the one folder `path` (its parent must exist), owner-only. False
// when it exists already or cannot be made; *pbExisted tells which.
bool MakeNewOwnerOnlyDir(const QString& path, bool* pbExisted = nullptr);

// Makes a new owner-only folder parent + "/" + stamp + suffix, with the
// missing parents. The stamp starts as *pStamp (or the current time when
// empty) and moves on to a later second while a folder of that name exists,
// so two runs never share a folder. Returns the folder and leaves its stamp
// in *pStamp; empty when no folder could be made.
QString MakeStampedKeyFolder(const QString& parent, const QString& suffix, QString* pStamp);

// A time-stamped file name folder + "/" + stamp + suffix that does not exist
// yet: the stamp moves on to a later second while it does, so a new run never
// replaces the file of an earlier one. *pStamp is the stamp to start from
// (the current time when empty) and receives the one used.
QString FreshStampedFile(const QString& folder, const QString& suffix, QString* pStamp);

}  // namespace keys
