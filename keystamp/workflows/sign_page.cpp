#include "sign_page.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "input_step.h"
#include "key_inputs.h"
#include "key_names.h"
#include "page_host.h"
#include "tool_commands.h"

namespace wf {

namespace {

const char kSignKeySuffix[] = ".keymax.sig";

// The six key fields of the page, in its order, with the names their labels
// show.
struct SignField {
  QString SignPageState::*member;
  const char* label;
};
const SignField kSignFields[] = {
    {&SignPageState::rKey1, "rkey1"}, {&SignPageState::rKey2, "rkey2"},
    {&SignPageState::rKey3, "rkey3"}, {&SignPageState::rKey4, "rkey4"},
    {&SignPageState::sKey, "skey"},   {&SignPageState::uKey, "ukey"},
};

// The field left empty first, or nullptr when every field holds a key.
const SignField* EmptyField(const SignPageState& s) {
  for (const SignField& field : kSignFields)
    if ((s.*field.member).isEmpty()) return &field;
  return nullptr;
}

QString PublicKeyFilter() {
  return SignPage::tr("RSA1024 public key file (*.k1e);;RSA2048 public key file (*.k2e)");
}

}  // namespace

SignPage::SignPage(PageHost& host, const Widgets& ui) : host_(host), ui_(ui) {}

void SignPage::ShowSignedKeyPath() {
  s_.signedKey =
      host_.KeyFolder() + QLatin1Char('/') + host_.TimeStamp() + QLatin1String(kSignKeySuffix);
  ui_.outSignedKey->setText(s_.signedKey);
}

// A stamp under which no keymax lies in the key folder yet.
QString SignPage::FreeSignStamp() const {
  const QString keyDir = host_.KeyFolder();
  return keys::FreeTimeStamp([&](const QString& stamp) {
    return keys::NameTaken(keyDir + QLatin1Char('/') + stamp + QLatin1String(kSignKeySuffix));
  });
}

// One input of the page, stored in `member` of the page's state: once all
// six keys are chosen, the output gets a new time-stamped name and Sign is
// enabled.
void SignPage::Input(QString SignPageState::*member, QLineEdit* edit, const QString& caption,
                     const QString& filter) {
  QString& chosen = s_.*member;
  if (!keys::ChooseKeyFile(host_, chosen, caption, filter)) return;
  if (!EmptyField(s_)) {
    host_.SetTimeStamp(keys::CurrentTimeStamp());
    ShowSignedKeyPath();
    ui_.signBtn->setEnabled(true);
  }
  edit->setText(chosen);
}

void SignPage::InputRKey1() {
  Input(&SignPageState::rKey1, ui_.inRKey1, tr("Input RSA Key 1"), PublicKeyFilter());
}

void SignPage::InputRKey2() {
  Input(&SignPageState::rKey2, ui_.inRKey2, tr("Input RSA Key 2"), PublicKeyFilter());
}

void SignPage::InputRKey3() {
  Input(&SignPageState::rKey3, ui_.inRKey3, tr("Input RSA Key 3"), PublicKeyFilter());
}

void SignPage::InputRKey4() {
  Input(&SignPageState::rKey4, ui_.inRKey4, tr("Input RSA Key 4"), PublicKeyFilter());
}

void SignPage::InputSKey() {
  Input(&SignPageState::sKey, ui_.inSKey, tr("Input signed user Key"),
        tr("RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)"));
}

void SignPage::InputUKey() {
  Input(&SignPageState::uKey, ui_.inUKey, tr("Input user Key"), PublicKeyFilter());
}

void SignPage::Sign() {
  // keysig would put rkey1 in the place of an empty root key: the keymax,
  // and the root-key hash burnt into the efuses, would then name other keys
  // than the page shows. Every field must hold the key it shows.
  if (const SignField* empty = EmptyField(s_)) {
    host_.Critical(tr("Sign key"),
                   tr("Failed! %1 is not chosen!").arg(QLatin1String(empty->label)));
    return;
  }
  // A key that has gone, or cannot be read, since it was chosen is not the
  // one the page shows.
  for (const SignField& field : kSignFields) {
    const QString problem = steps::ChosenFileProblem(s_.*field.member);
    if (!problem.isEmpty()) {
      host_.LogRed(problem);
      host_.Critical(tr("Sign key"), problem);
      return;
    }
  }
  if (!keys::MakeOwnerOnlyPath(host_.KeyFolder())) {
    host_.Critical(tr("Sign key"), tr("Create signed key path failed!"));
    return;
  }
  // A keymax of an earlier run in the same second is never replaced: the
  // output moves on to the next time stamp. So the file found afterwards is
  // this run's.
  if (!s_.signedKey.isEmpty() && keys::NameTaken(s_.signedKey)) {
    host_.SetTimeStamp(FreeSignStamp());
    ShowSignedKeyPath();
  }

  const ToolStep step = cmd::KeySign(host_.Tools(), s_.rKey1, s_.rKey2, s_.rKey3, s_.rKey4, s_.uKey,
                                     s_.sKey, s_.signedKey);
  host_.Log(step.logLine);
  if (!host_.RunDirect(step, tr("Sign key"), tr("Start sign process failed!"), tr("Sign key")))
    return;
  if (s_.signedKey.isEmpty() || !QFileInfo(s_.signedKey).isFile()) {
    host_.Critical(tr("Sign key"), tr("Failed! Signed key file is not exist!"));
    return;
  }
  host_.Log(tr("SignKey:"));
  host_.Log(s_.signedKey);
  host_.Information(tr("Sign key"), tr("Success!"));

  // The next Sign writes a new file, under a name no file has yet.
  host_.SetTimeStamp(FreeSignStamp());
  ShowSignedKeyPath();
}

}  // namespace wf
