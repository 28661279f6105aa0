// The Sign page: four root public keys, the user public key and the root
// private key that signs go to the engine's keysig, which writes the signed
// key matrix (keymax) into the key folder under a time-stamped name.
#include <QFileInfo>

#include "dialog_seams.h"
#include "direct_step.h"
#include "key_inputs.h"
#include "key_names.h"
#include "keystamp_rdn.h"
#include "page_inputs.h"
#include "tool_commands.h"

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

void ShowSignedKeyPath(Keystamp_RDN* w, SignPageState& s) {
  s.signedKey =
      w->m_strKeyDir + QLatin1Char('/') + w->m_strTimeStamp + QLatin1String(kSignKeySuffix);
  w->ui.outSignKey->setText(s.signedKey);
}

// A stamp under which no keymax lies in the key folder yet.
QString FreeSignStamp(Keystamp_RDN* w) {
  return keys::FreeTimeStamp([w](const QString& stamp) {
    return keys::NameTaken(w->m_strKeyDir + QLatin1Char('/') + stamp +
                           QLatin1String(kSignKeySuffix));
  });
}

// One input of the page, stored in `member` of the page's state: once all
// six keys are chosen, the output gets a new time-stamped name and Sign is
// enabled.
void SignPageInput(Keystamp_RDN* w, QString SignPageState::*member, QLineEdit* edit,
                   const QString& caption, const QString& filter) {
  SignPageState& s = wf::SignState(*w);
  QString& chosen = s.*member;
  if (!keys::ChooseKeyFile(w, chosen, caption, filter)) return;
  if (!EmptyField(s)) {
    w->SetTimeStamp(keys::CurrentTimeStamp());
    ShowSignedKeyPath(w, s);
    w->ui.signBtn->setEnabled(true);
  }
  edit->setText(chosen);
}

QString PublicKeyFilter() {
  return Keystamp_RDN::tr("RSA1024 public key file (*.k1e);;RSA2048 public key file (*.k2e)");
}

}  // namespace

SignPageState& wf::SignState(Keystamp_RDN& w) { return MadeOnFirstUse(w.m_signState); }

void Keystamp_RDN::InputRKey1() {
  SignPageInput(this, &SignPageState::rKey1, ui.inRKey1, tr("Input RSA Key 1"), PublicKeyFilter());
}

void Keystamp_RDN::InputRKey2() {
  SignPageInput(this, &SignPageState::rKey2, ui.inRKey2, tr("Input RSA Key 2"), PublicKeyFilter());
}

void Keystamp_RDN::InputRKey3() {
  SignPageInput(this, &SignPageState::rKey3, ui.inRKey3, tr("Input RSA Key 3"), PublicKeyFilter());
}

void Keystamp_RDN::InputRKey4() {
  SignPageInput(this, &SignPageState::rKey4, ui.inRKey4, tr("Input RSA Key 4"), PublicKeyFilter());
}

void Keystamp_RDN::InputSKey() {
  SignPageInput(this, &SignPageState::sKey, ui.inSKey, tr("Input signed user Key"),
                tr("RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)"));
}

void Keystamp_RDN::InputUKey() {
  SignPageInput(this, &SignPageState::uKey, ui.inUKey, tr("Input user Key"), PublicKeyFilter());
}

void Keystamp_RDN::SignKey() {
  SignPageState& s = wf::SignState(*this);
  // keysig would put rkey1 in the place of an empty root key: the keymax,
  // and the root-key hash burnt into the efuses, would then name other keys
  // than the page shows. Every field must hold the key it shows.
  if (const SignField* empty = EmptyField(s)) {
    seams::Critical(this, tr("Sign key"),
                    tr("Failed! %1 is not chosen!").arg(QLatin1String(empty->label)));
    return;
  }
  // A key that has gone, or cannot be read, since it was chosen is not the
  // one the page shows.
  for (const SignField& field : kSignFields) {
    const QString problem = ChosenFileProblem(s.*field.member);
    if (!problem.isEmpty()) {
      keys::AppendRedLog(this, problem);
      seams::Critical(this, tr("Sign key"), problem);
      return;
    }
  }
  if (!keys::MakeOwnerOnlyPath(m_strKeyDir)) {
    seams::Critical(this, tr("Sign key"), tr("Create signed key path failed!"));
    return;
  }
  // A keymax of an earlier run in the same second is never replaced: the
  // output moves on to the next time stamp. So the file found afterwards is
  // this run's.
  if (!s.signedKey.isEmpty() && keys::NameTaken(s.signedKey)) {
    SetTimeStamp(FreeSignStamp(this));
    ShowSignedKeyPath(this, s);
  }

  const wf::ToolStep step = wf::cmd::KeySign(wf::ToolsOf(*this), s.rKey1, s.rKey2, s.rKey3, s.rKey4,
                                             s.uKey, s.sKey, s.signedKey);
  AppendLog(step.logLine);
  if (!keys::RunDirectStep(this, step, tr("Sign key"), tr("Start sign process failed!"),
                           tr("Sign key")))
    return;
  if (s.signedKey.isEmpty() || !QFileInfo(s.signedKey).isFile()) {
    seams::Critical(this, tr("Sign key"), tr("Failed! Signed key file is not exist!"));
    return;
  }
  AppendLog(tr("SignKey:"));
  AppendLog(s.signedKey);
  seams::Information(this, tr("Sign key"), tr("Success!"));

  // The next Sign writes a new file, under a name no file has yet.
  SetTimeStamp(FreeSignStamp(this));
  ShowSignedKeyPath(this, s);
}
