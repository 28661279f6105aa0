// The Bind page: the user private key, the user AES key and the signed root
// key (keymax) go to the engine's keybnd, which writes the key package beside
// the keymax; the efuse step then writes its protected efuse pattern
// SECURE_BOOT_SET into the same folder. The efuse step also serves the
// whole-image encryption.
#include <sys/stat.h>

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

// What names a file: its device and inode (the entry itself, a link not
// followed), and whether it is a regular file.
struct FileIdentity {
  bool bPresent = false;
  bool bRegular = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& o) const {
    return bPresent == o.bPresent && device == o.device && inode == o.inode;
  }
};

FileIdentity IdentityOf(const QString& path) {
  FileIdentity id;
  struct stat st;
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return id;
  id.bPresent = true;
  id.bRegular = S_ISREG(st.st_mode);
  id.device = st.st_dev;
  id.inode = st.st_ino;
  return id;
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
  // A chosen file that has gone, or cannot be read, since it was chosen is
  // not the one the page shows: without a readable AES key keybnd would bind
  // a random one. Nothing runs then.
  for (const QString* chosen : {&s.userKey, &s.aesKey, &s.signedKey}) {
    const QString problem = chosen->isEmpty() ? QString() : ChosenFileProblem(*chosen);
    if (!problem.isEmpty()) {
      keys::AppendRedLog(this, problem);
      seams::Critical(this, tr("Bind key"), problem);
      return;
    }
  }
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
  // The pattern of an earlier run stays until this run's is complete: the
  // engine writes a temporary beside it and renames it into place only when
  // the whole pattern is written, so a failing run leaves the good pattern
  // of the folder. The one found afterwards must then be a new file, never
  // the earlier one left as it was.
  const FileIdentity before = IdentityOf(outFile);
  if (!keys::RunDirectStep(this, step, tr("gen efuse patten"), tr("Start gen efuse patten failed!"),
                           tr("Build efuse patten")))
    return false;
  const FileIdentity after = IdentityOf(outFile);
  if (!after.bRegular || (before.bPresent && after == before)) {
    if (after.bPresent)
      keys::AppendRedLog(this, tr("The efuse pattern %1 was not written by this run").arg(outFile));
    seams::Critical(this, tr("Build efuse patten"),
                    tr("Failed! efuse SECURE_BOOT_SET file is not exist!"));
    return false;
  }
  AppendLog(tr("BuildEfuse:"));
  AppendLog(outFile);
  return true;
}
