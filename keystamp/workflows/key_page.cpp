#include "key_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "engine_step.h"
#include "key_names.h"
#include "page_host.h"
#include "tool_commands.h"

namespace wf {

KeyPage::KeyPage(PageHost& host, const Widgets& ui) : host_(host), ui_(ui) {}

// The names for the checked radios of the page; false while a group has no
// checked radio.
bool KeyPage::CheckedKeySetNames(keys::KeySetNames* names) const {
  int nBits = 0;
  if (ui_.rsa1024->isChecked())
    nBits = 1024;
  else if (ui_.rsa2048->isChecked())
    nBits = 2048;
  int nExp = 0;
  if (ui_.exponent65537->isChecked())
    nExp = 65537;
  else if (ui_.exponent79691->isChecked())
    nExp = 79691;
  return keys::KeySetNamesFor(nBits, nExp, names);
}

// Names the set the next Generate writes, from the time stamp, and shows them.
void KeyPage::ShowKeySetNames(const keys::KeySetNames& names) {
  s_.folder = host_.KeyFolder() + QLatin1Char('/') + host_.TimeStamp() + names.folderSuffix;
  s_.ned = s_.folder + names.ned;
  s_.nxd = s_.folder + names.nxd;
  s_.nex = s_.folder + names.nex;
  s_.txt = s_.folder + names.txt;
  s_.aes = s_.folder + names.aes;
  s_.keyLen = names.keyLen;
  s_.keyExp = names.keyExp;
  ui_.outNed->setText(s_.ned);
  ui_.outNxd->setText(s_.nxd);
  ui_.outNex->setText(s_.nex);
  ui_.outText->setText(s_.txt);
  ui_.outAes->setText(s_.aes);
  ui_.generateBtn->setEnabled(true);
}

// The setting slots' work: the time stamp `stamp`, and the names of the
// checked radios when both groups have one.
void KeyPage::RefreshKeySetNames(const QString& stamp) {
  host_.SetTimeStamp(stamp);
  keys::KeySetNames names;
  if (CheckedKeySetNames(&names)) ShowKeySetNames(names);
}

// A stamp whose key-set folder, of the checked radios' names, does not
// exist: the current one unless it is taken.
QString KeyPage::FreeKeySetStamp(const keys::KeySetNames& names) const {
  const QString keyDir = host_.KeyFolder();
  return keys::FreeTimeStamp([&](const QString& stamp) {
    return keys::NameTaken(keyDir + QLatin1Char('/') + stamp + names.folderSuffix);
  });
}

// Makes the set's folder, new and owner-only. When a folder of the shown name
// exists already (a run in the same second), the set moves on to the next
// time stamp and its new names are shown. A folder that cannot be made is not
// reported here: the generator cannot write, and its failure is.
void KeyPage::MakeKeySetFolder() {
  if (!keys::MakeOwnerOnlyPath(host_.KeyFolder())) return;
  keys::KeySetNames names;
  if (!CheckedKeySetNames(&names)) {
    keys::MakeOwnerOnlyPath(s_.folder);
    return;
  }
  bool bExisted = false;
  while (!keys::MakeNewOwnerOnlyDir(s_.folder, &bExisted) && bExisted) {
    host_.SetTimeStamp(FreeKeySetStamp(names));
    ShowKeySetNames(names);
  }
}

void KeyPage::StrengthSetting() { RefreshKeySetNames(keys::CurrentTimeStamp()); }

void KeyPage::ExponentSetting() { RefreshKeySetNames(keys::CurrentTimeStamp()); }

void KeyPage::Generate() {
  MakeKeySetFolder();
  const ToolStep step =
      cmd::KeyGenerate(host_.Tools(), s_.keyLen, s_.keyExp, s_.ned, s_.nex, s_.nxd, s_.txt, s_.aes);
  host_.Log(step.logLine);
  if (!host_.RunDirect(step, tr("Encrypt uboot"), tr("Start encrypt process failed!"),
                       tr("Generate key")))
    return;

  // The folder was new, so every file found is this run's. The generator
  // writes the PEM form of the key beside the NED file, and succeeds
  // without it when it cannot be written: the set is not complete then.
  const QString pem = s_.ned + QStringLiteral(".pem");
  const struct {
    const QString& path;
    const char* label;
    const char* missing;
  } files[] = {
      {s_.ned, QT_TR_NOOP("NED:"), QT_TR_NOOP("Failed! NED not exist!")},
      {s_.nex, QT_TR_NOOP("NEX:"), QT_TR_NOOP("Failed! NEX not exist!")},
      {s_.nxd, QT_TR_NOOP("NXD:"), QT_TR_NOOP("Failed! NXD not exist!")},
      {s_.txt, QT_TR_NOOP("Text:"), QT_TR_NOOP("Failed! Text not exist!")},
      {s_.aes, QT_TR_NOOP("AES:"), QT_TR_NOOP("Failed! Aes not exist!")},
      {pem, QT_TR_NOOP("PEM:"), QT_TR_NOOP("Failed! PEM not exist!")},
  };
  for (const auto& file : files) {
    if (!RequireWritten(host_, file.path, tr("Generate key"), tr(file.missing))) return;
    host_.Log(tr(file.label));
    host_.Log(file.path);
  }
  host_.Information(tr("Generate key"), tr("Success!"));

  // The page now names the next set: a folder that does not exist yet, which
  // the next Generate makes.
  keys::KeySetNames names;
  RefreshKeySetNames(CheckedKeySetNames(&names) ? FreeKeySetStamp(names)
                                                : keys::CurrentTimeStamp());
}

}  // namespace wf
