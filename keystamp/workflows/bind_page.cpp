#include "bind_page.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "efuse_step.h"
#include "input_step.h"
#include "key_inputs.h"
#include "key_names.h"
#include "page_host.h"
#include "tool_commands.h"

namespace wf {

namespace {

const char kBoundKeySuffix[] = ".qvl-user-key.sig";
const char kSecureBootSet[] = "SECURE_BOOT_SET";

}  // namespace

BindPage::BindPage(PageHost& host, const Widgets& ui) : host_(host), ui_(ui) {}

// One input of the page, stored in `member` of the page's state. bNeedsAes:
// the output is named only once the AES key is chosen too (the user-key and
// AES-key inputs); the signed-key input needs the user key and the signed key
// only. The output lies in the folder of the file just chosen, under a new
// time stamp, until Bind moves it.
void BindPage::Input(QString BindPageState::*member, QLineEdit* edit, const QString& caption,
                     const QString& filter, bool bNeedsAes) {
  QString& chosen = s_.*member;
  if (!keys::ChooseKeyFile(host_, chosen, caption, filter)) return;
  const bool bReady =
      !s_.userKey.isEmpty() && !s_.signedKey.isEmpty() && (!bNeedsAes || !s_.aesKey.isEmpty());
  if (bReady) {
    host_.SetTimeStamp(keys::CurrentTimeStamp());
    s_.boundKey = keys::FolderOf(chosen) + QLatin1Char('/') + host_.TimeStamp() +
                  QLatin1String(kBoundKeySuffix);
    ui_.outBoundKey->setText(s_.boundKey);
    ui_.bindBtn->setEnabled(true);
  }
  edit->setText(chosen);
}

void BindPage::InputUserKey() {
  Input(&BindPageState::userKey, ui_.inUserKey, tr("Input user Key"),
        tr("RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)"), true);
}

void BindPage::InputAesKey() {
  Input(&BindPageState::aesKey, ui_.inAesKey, tr("Input Aes Key"),
        tr("User aes key file (*.aes);;Advanced any file(*.*)"), true);
}

void BindPage::InputSignedKey() {
  Input(&BindPageState::signedKey, ui_.inSignedKey, tr("Input singed user Key"),
        tr("Quarvel singed key file (*.sig)"), false);
}

void BindPage::Bind() {
  // The package always lands beside the signed root key, under a name no
  // earlier package of that folder has. Without a signed key there is no such
  // folder: the engine then gets no output either, and reports what is missing.
  //
  // A chosen file that has gone, or cannot be read, since it was chosen is
  // not the one the page shows: without a readable AES key keybnd would bind
  // a random one. Nothing runs then.
  for (const QString* chosen : {&s_.userKey, &s_.aesKey, &s_.signedKey}) {
    const QString problem = chosen->isEmpty() ? QString() : steps::ChosenFileProblem(*chosen);
    if (!problem.isEmpty()) {
      host_.LogRed(problem);
      host_.Critical(tr("Bind key"), problem);
      return;
    }
  }
  QString stamp;
  s_.boundKey.clear();
  if (!s_.signedKey.isEmpty())
    s_.boundKey = keys::FreshStampedFile(keys::FolderOf(s_.signedKey),
                                         QLatin1String(kBoundKeySuffix), &stamp);
  else
    stamp = keys::CurrentTimeStamp();
  host_.SetTimeStamp(stamp);
  ui_.outBoundKey->setText(s_.boundKey);

  const ToolStep step =
      cmd::KeyBind(host_.Tools(), s_.userKey, s_.signedKey, s_.aesKey, s_.boundKey);
  host_.Log(step.logLine);
  if (!host_.RunDirect(step, tr("Bind key"), tr("Start bind process failed!"), tr("Bind key")))
    return;
  if (s_.boundKey.isEmpty() || !QFileInfo(s_.boundKey).isFile()) {
    host_.Critical(tr("Bind key"), tr("Failed! binded key file is not exist!"));
    return;
  }
  host_.Log(tr("BindKey:"));
  host_.Log(s_.boundKey);

  const QString efuse = QFileInfo(s_.boundKey).dir().filePath(QLatin1String(kSecureBootSet));
  if (!BuildEfusePattern(host_, s_.boundKey, efuse)) {
    host_.Critical(tr("gen efuse patten"), tr("failed in gen efuse patten"));
    return;
  }
  host_.Information(tr("Bind key and efuse patten"), tr("Success!"));
}

}  // namespace wf
