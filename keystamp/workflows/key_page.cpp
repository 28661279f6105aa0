// The Key page: one RSA key set with its AES key, written by the key
// generator of the SoC model into a new owner-only folder under the key
// folder, named by the time stamp, the length and the exponent.

#include "dialog_seams.h"
#include "direct_step.h"
#include "key_names.h"
#include "keystamp_rdn.h"
#include "page_inputs.h"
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

// Names the set the next Generate writes, from m_strTimeStamp, in the page's
// state, and shows them.
void ShowKeySetNames(Keystamp_RDN* w, const keys::KeySetNames& names) {
  KeyPageState& s = wf::KeyState(*w);
  s.folder = w->m_strKeyDir + QLatin1Char('/') + w->m_strTimeStamp + names.folderSuffix;
  s.ned = s.folder + names.ned;
  s.nxd = s.folder + names.nxd;
  s.nex = s.folder + names.nex;
  s.txt = s.folder + names.txt;
  s.aes = s.folder + names.aes;
  s.keyLen = names.keyLen;
  s.keyExp = names.keyExp;
  w->ui.outKeyRSA_NED->setText(s.ned);
  w->ui.outKeyRSA_NXD->setText(s.nxd);
  w->ui.outKeyRSA_NEX->setText(s.nex);
  w->ui.outKeyRSA_Text->setText(s.txt);
  w->ui.outKeyAES_Text->setText(s.aes);
  w->ui.keyGenerateBtn->setEnabled(true);
}

// The setting slots' work: the time stamp `stamp`, and the names of the
// checked radios when both groups have one.
void RefreshKeySetNames(Keystamp_RDN* w, const QString& stamp) {
  w->SetTimeStamp(stamp);
  keys::KeySetNames names;
  if (CheckedKeySetNames(w->ui, &names)) ShowKeySetNames(w, names);
}

// A stamp whose key-set folder, of the checked radios' names, does not
// exist: the current one unless it is taken.
QString FreeKeySetStamp(Keystamp_RDN* w, const keys::KeySetNames& names) {
  return keys::FreeTimeStamp([&](const QString& stamp) {
    return keys::NameTaken(w->m_strKeyDir + QLatin1Char('/') + stamp + names.folderSuffix);
  });
}

// Makes the set's folder, new and owner-only. When a folder of the shown name
// exists already (a run in the same second), the set moves on to the next
// time stamp and its new names are shown. A folder that cannot be made is not
// reported here: the generator cannot write, and its failure is.
void MakeKeySetFolder(Keystamp_RDN* w) {
  const KeyPageState& s = wf::KeyState(*w);
  if (!keys::MakeOwnerOnlyPath(w->m_strKeyDir)) return;
  keys::KeySetNames names;
  if (!CheckedKeySetNames(w->ui, &names)) {
    keys::MakeOwnerOnlyPath(s.folder);
    return;
  }
  bool bExisted = false;
  while (!keys::MakeNewOwnerOnlyDir(s.folder, &bExisted) && bExisted) {
    w->SetTimeStamp(FreeKeySetStamp(w, names));
    ShowKeySetNames(w, names);
  }
}

}  // namespace

KeyPageState& wf::KeyState(Keystamp_RDN& w) { return MadeOnFirstUse(w.m_keyState); }

void Keystamp_RDN::RSAStrengthSetting(bool) { RefreshKeySetNames(this, keys::CurrentTimeStamp()); }

void Keystamp_RDN::RSAExponetSettting(bool) { RefreshKeySetNames(this, keys::CurrentTimeStamp()); }

void Keystamp_RDN::GenerateKey() {
  MakeKeySetFolder(this);
  const KeyPageState& s = wf::KeyState(*this);

  const wf::ToolStep step = wf::cmd::KeyGenerate(wf::ToolsOf(*this), s.keyLen, s.keyExp, s.ned,
                                                 s.nex, s.nxd, s.txt, s.aes);
  AppendLog(step.logLine);
  if (!keys::RunDirectStep(this, step, tr("Encrypt uboot"), tr("Start encrypt process failed!"),
                           tr("Generate key")))
    return;

  // The folder was new, so every file found is this run's. The generator
  // writes the PEM form of the key beside the NED file, and succeeds
  // without it when it cannot be written: the set is not complete then.
  const QString pem = s.ned + QStringLiteral(".pem");
  const struct {
    const QString& path;
    const char* label;
    const char* missing;
  } files[] = {
      {s.ned, QT_TR_NOOP("NED:"), QT_TR_NOOP("Failed! NED not exist!")},
      {s.nex, QT_TR_NOOP("NEX:"), QT_TR_NOOP("Failed! NEX not exist!")},
      {s.nxd, QT_TR_NOOP("NXD:"), QT_TR_NOOP("Failed! NXD not exist!")},
      {s.txt, QT_TR_NOOP("Text:"), QT_TR_NOOP("Failed! Text not exist!")},
      {s.aes, QT_TR_NOOP("AES:"), QT_TR_NOOP("Failed! Aes not exist!")},
      {pem, QT_TR_NOOP("PEM:"), QT_TR_NOOP("Failed! PEM not exist!")},
  };
  for (const auto& file : files) {
    if (!keys::RequireWritten(this, file.path, tr("Generate key"), tr(file.missing))) return;
    AppendLog(tr(file.label));
    AppendLog(file.path);
  }
  seams::Information(this, tr("Generate key"), tr("Success!"));

  // The page now names the next set: a folder that does not exist yet, which
  // the next Generate makes.
  keys::KeySetNames names;
  RefreshKeySetNames(this, CheckedKeySetNames(ui, &names) ? FreeKeySetStamp(this, names)
                                                          : keys::CurrentTimeStamp());
}
