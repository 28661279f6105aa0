// The Key page: one RSA key set with its AES key, written by the key
// generator of the SoC model into a new owner-only folder under the key
// folder, named by the time stamp, the length and the exponent.
#include <QFileInfo>

#include "dialog_seams.h"
#include "direct_step.h"
#include "key_names.h"
#include "keystamp_rdn.h"
#include "tool_commands.h"

namespace {

// The names for the checked radios of the page; false while a group has no
// checked radio.
bool CheckedKeySetNames(const Ui_Keystamp_RDNClass& ui, keys::KeySetNames* names) {
  int nBits = 0;
  if (ui.rsa1024radio->isChecked())
    nBits = 1024;
  else if (ui.rsa2048radio->isChecked())
    nBits = 2048;
  int nExp = 0;
  if (ui.exponent65537radio->isChecked())
    nExp = 65537;
  else if (ui.exponent79691radio->isChecked())
    nExp = 79691;
  return keys::KeySetNamesFor(nBits, nExp, names);
}

// Names the set the next Generate writes, from m_strTimeStamp, and shows them.
void ShowKeySetNames(Keystamp_RDN* w, const keys::KeySetNames& names) {
  w->m_strGenKeyDir = w->m_strKeyDir + QLatin1Char('/') + w->m_strTimeStamp + names.folderSuffix;
  w->m_strKeyNedPath = w->m_strGenKeyDir + names.ned;
  w->m_strKeyNxdPath = w->m_strGenKeyDir + names.nxd;
  w->m_strKeyNexPath = w->m_strGenKeyDir + names.nex;
  w->m_strKeyTxtPath = w->m_strGenKeyDir + names.txt;
  w->m_strKeyAesPath = w->m_strGenKeyDir + names.aes;
  w->m_strKeyLen = names.keyLen;
  w->m_strKeyExp = names.keyExp;
  w->ui.outKeyRSA_NED->setText(w->m_strKeyNedPath);
  w->ui.outKeyRSA_NXD->setText(w->m_strKeyNxdPath);
  w->ui.outKeyRSA_NEX->setText(w->m_strKeyNexPath);
  w->ui.outKeyRSA_Text->setText(w->m_strKeyTxtPath);
  w->ui.outKeyAES_Text->setText(w->m_strKeyAesPath);
  w->ui.keyGenerateBtn->setEnabled(true);
}

// The setting slots' work: the time stamp `stamp`, and the names of the
// checked radios when both groups have one.
void RefreshKeySetNames(Keystamp_RDN* w, const QString& stamp) {
  w->SetTimeStamp(stamp);
  keys::KeySetNames names;
  if (CheckedKeySetNames(w->ui, &names)) ShowKeySetNames(w, names);
}

// Makes the set's folder, new and owner-only. When a folder of the shown name
// exists already (a run in the same second), the set moves on to the next
// time stamp and its new names are shown. A folder that cannot be made is not
// reported here: the generator cannot write, and its failure is.
void MakeKeySetFolder(Keystamp_RDN* w) {
  if (!keys::MakeOwnerOnlyPath(w->m_strKeyDir)) return;
  keys::KeySetNames names;
  if (!CheckedKeySetNames(w->ui, &names)) {
    keys::MakeOwnerOnlyPath(w->m_strGenKeyDir);
    return;
  }
  bool bExisted = false;
  while (!keys::MakeNewOwnerOnlyDir(w->m_strGenKeyDir, &bExisted) && bExisted) {
    w->SetTimeStamp(keys::NextTimeStamp(w->m_strTimeStamp));
    ShowKeySetNames(w, names);
  }
}

}  // namespace

void Keystamp_RDN::RSAStrengthSetting(bool) { RefreshKeySetNames(this, keys::CurrentTimeStamp()); }

void Keystamp_RDN::RSAExponetSettting(bool) { RefreshKeySetNames(this, keys::CurrentTimeStamp()); }

void Keystamp_RDN::GenerateKey() {
  MakeKeySetFolder(this);

  const wf::ToolStep step =
      wf::cmd::KeyGenerate(wf::ToolsOf(*this), m_strKeyLen, m_strKeyExp, m_strKeyNedPath,
                           m_strKeyNexPath, m_strKeyNxdPath, m_strKeyTxtPath, m_strKeyAesPath);
  AppendLog(step.logLine);
  if (!keys::RunDirectStep(this, step, tr("Encrypt uboot"), tr("Start encrypt process failed!"),
                           tr("Generate key")))
    return;

  // The folder was new, so every file found is this run's.
  const struct {
    const QString& path;
    const char* label;
    const char* missing;
  } files[] = {
      {m_strKeyNedPath, QT_TR_NOOP("NED:"), QT_TR_NOOP("Failed! NED not exist!")},
      {m_strKeyNexPath, QT_TR_NOOP("NEX:"), QT_TR_NOOP("Failed! NEX not exist!")},
      {m_strKeyNxdPath, QT_TR_NOOP("NXD:"), QT_TR_NOOP("Failed! NXD not exist!")},
      {m_strKeyTxtPath, QT_TR_NOOP("Text:"), QT_TR_NOOP("Failed! Text not exist!")},
      {m_strKeyAesPath, QT_TR_NOOP("AES:"), QT_TR_NOOP("Failed! Aes not exist!")},
  };
  for (const auto& file : files) {
    if (!QFileInfo(file.path).isFile()) {
      seams::Critical(this, tr("Generate key"), tr(file.missing));
      return;
    }
    AppendLog(tr(file.label));
    AppendLog(file.path);
  }
  seams::Information(this, tr("Generate key"), tr("Success!"));

  // The page now names the next set: a folder of a later second, which the
  // next Generate makes.
  RefreshKeySetNames(this, keys::NextTimeStamp(m_strTimeStamp));
}
