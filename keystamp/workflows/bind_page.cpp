// The Bind page: the user private key, the user AES key and the signed root
// key (keymax) go to the engine's keybnd, which writes the key package beside
// the keymax; the efuse step then writes its protected efuse pattern
// SECURE_BOOT_SET into the same folder. The efuse step also serves the
// whole-image encryption.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "dialog_seams.h"
#include "direct_step.h"
#include "key_inputs.h"
#include "key_names.h"
#include "keystamp_rdn.h"
#include "page_inputs.h"
#include "tool_commands.h"

namespace {

const char kBoundKeySuffix[] = ".qvl-user-key.sig";
const char kSecureBootSet[] = "SECURE_BOOT_SET";

// One input of the page, stored in `member` of the page's state. bNeedsAes:
// the output is named only once the AES key is chosen too (the user-key and
// AES-key inputs); the signed-key input needs the user key and the signed key
// only. The output lies in the folder of the file just chosen, under a new
// time stamp, until Bind moves it.
void BindPageInput(Keystamp_RDN* w, QString BindPageState::*member, QLineEdit* edit,
                   const QString& caption, const QString& filter, bool bNeedsAes) {
  BindPageState& s = wf::BindState(*w);
  QString& chosen = s.*member;
  if (!keys::ChooseKeyFile(w, chosen, caption, filter)) return;
  const bool bReady =
      !s.userKey.isEmpty() && !s.signedKey.isEmpty() && (!bNeedsAes || !s.aesKey.isEmpty());
  if (bReady) {
    w->SetTimeStamp(keys::CurrentTimeStamp());
    s.boundKey = keys::FolderOf(chosen) + QLatin1Char('/') + w->m_strTimeStamp +
                 QLatin1String(kBoundKeySuffix);
    w->ui.outBindUserKey->setText(s.boundKey);
    w->ui.bindBtn->setEnabled(true);
  }
  edit->setText(chosen);
}

}  // namespace

BindPageState& wf::BindState(Keystamp_RDN& w) { return MadeOnFirstUse(w.m_bindState); }

void Keystamp_RDN::InputUserKey() {
  BindPageInput(this, &BindPageState::userKey, ui.inUserKey, tr("Input user Key"),
                tr("RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)"), true);
}

void Keystamp_RDN::InputAesKey() {
  BindPageInput(this, &BindPageState::aesKey, ui.inAesUserKey, tr("Input Aes Key"),
                tr("User aes key file (*.aes);;Advanced any file(*.*)"), true);
}

void Keystamp_RDN::InputSignedKey() {
  BindPageInput(this, &BindPageState::signedKey, ui.inSignedUserKey, tr("Input singed user Key"),
                tr("Quarvel singed key file (*.sig)"), false);
}

void Keystamp_RDN::BindKey() {
  // The package always lands beside the signed root key, under a name no
  // earlier package of that folder has. Without a signed key there is no such
  // folder: the engine then gets no output either, and reports what is missing.
  BindPageState& s = wf::BindState(*this);
  QString stamp;
  s.boundKey.clear();
  if (!s.signedKey.isEmpty())
    s.boundKey =
        keys::FreshStampedFile(keys::FolderOf(s.signedKey), QLatin1String(kBoundKeySuffix), &stamp);
  else
    stamp = keys::CurrentTimeStamp();
  SetTimeStamp(stamp);
  ui.outBindUserKey->setText(s.boundKey);

  const wf::ToolStep step =
      wf::cmd::KeyBind(wf::ToolsOf(*this), s.userKey, s.signedKey, s.aesKey, s.boundKey);
  AppendLog(step.logLine);
  if (!keys::RunDirectStep(this, step, tr("Bind key"), tr("Start bind process failed!"),
                           tr("Bind key")))
    return;
  if (s.boundKey.isEmpty() || !QFileInfo(s.boundKey).isFile()) {
    seams::Critical(this, tr("Bind key"), tr("Failed! binded key file is not exist!"));
    return;
  }
  AppendLog(tr("BindKey:"));
  AppendLog(s.boundKey);

  const QString efuse = QFileInfo(s.boundKey).dir().filePath(QLatin1String(kSecureBootSet));
  if (!BuildEfusePattern(s.boundKey, efuse)) {
    seams::Critical(this, tr("gen efuse patten"), tr("failed in gen efuse patten"));
    return;
  }
  seams::Information(this, tr("Bind key and efuse patten"), tr("Success!"));
}

bool Keystamp_RDN::BuildEfusePattern(QString userKey, QString outFile) {
  const wf::ToolStep step = wf::cmd::EfuseGenerate(wf::ToolsOf(*this), userKey, outFile);
  AppendLog(step.logLine);
  // A pattern left from an earlier run must never pass for this run's: it
  // goes first (a link too, dangling or not), and a file that cannot go fails
  // the step.
  const QFileInfo old(outFile);
  if ((old.exists() || old.isSymLink()) && !QFile::remove(outFile)) {
    keys::AppendRedLog(this, tr("Cannot remove the old efuse pattern %1").arg(outFile));
    seams::Critical(this, tr("Build efuse patten"), tr("Failed!"));
    return false;
  }
  if (!keys::RunDirectStep(this, step, tr("gen efuse patten"), tr("Start gen efuse patten failed!"),
                           tr("Build efuse patten")))
    return false;
  if (outFile.isEmpty() || !QFileInfo(outFile).isFile()) {
    seams::Critical(this, tr("Build efuse patten"),
                    tr("Failed! efuse SECURE_BOOT_SET file is not exist!"));
    return false;
  }
  AppendLog(tr("BuildEfuse:"));
  AppendLog(outFile);
  return true;
}
