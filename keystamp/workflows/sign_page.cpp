// The Sign page: four root public keys, the user public key and the root
// private key that signs go to the engine's keysig, which writes the signed
// key matrix (keymax) into the key folder under a time-stamped name.
#include <QFileInfo>

#include "dialog_seams.h"
#include "direct_step.h"
#include "key_inputs.h"
#include "key_names.h"
#include "keystamp_rdn.h"
#include "tool_commands.h"

namespace {

const char kSignKeySuffix[] = ".keymax.sig";

void ShowSignedKeyPath(Keystamp_RDN* w) {
  w->m_strSignedKeyPath =
      w->m_strKeyDir + QLatin1Char('/') + w->m_strTimeStamp + QLatin1String(kSignKeySuffix);
  w->ui.outSignKey->setText(w->m_strSignedKeyPath);
}

// One input of the page: once all six keys are chosen, the output gets a new
// time-stamped name and Sign is enabled.
void SignPageInput(Keystamp_RDN* w, QString& member, QLineEdit* edit, const QString& caption,
                   const QString& filter) {
  if (!keys::ChooseKeyFile(w, member, caption, filter)) return;
  const bool bAllChosen = !w->m_strRKey1Path.isEmpty() && !w->m_strRKey2Path.isEmpty() &&
                          !w->m_strRKey3Path.isEmpty() && !w->m_strRKey4Path.isEmpty() &&
                          !w->m_strSKeyPath.isEmpty() && !w->m_strUKeyPath.isEmpty();
  if (bAllChosen) {
    w->SetTimeStamp(keys::CurrentTimeStamp());
    ShowSignedKeyPath(w);
    w->ui.signBtn->setEnabled(true);
  }
  edit->setText(member);
}

QString PublicKeyFilter() {
  return Keystamp_RDN::tr("RSA1024 public key file (*.k1e);;RSA2048 public key file (*.k2e)");
}

}  // namespace

void Keystamp_RDN::InputRKey1() {
  SignPageInput(this, m_strRKey1Path, ui.inRKey1, tr("Input RSA Key 1"), PublicKeyFilter());
}

void Keystamp_RDN::InputRKey2() {
  SignPageInput(this, m_strRKey2Path, ui.inRKey2, tr("Input RSA Key 2"), PublicKeyFilter());
}

void Keystamp_RDN::InputRKey3() {
  SignPageInput(this, m_strRKey3Path, ui.inRKey3, tr("Input RSA Key 3"), PublicKeyFilter());
}

void Keystamp_RDN::InputRKey4() {
  SignPageInput(this, m_strRKey4Path, ui.inRKey4, tr("Input RSA Key 4"), PublicKeyFilter());
}

void Keystamp_RDN::InputSKey() {
  SignPageInput(this, m_strSKeyPath, ui.inSKey, tr("Input signed user Key"),
                tr("RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)"));
}

void Keystamp_RDN::InputUKey() {
  SignPageInput(this, m_strUKeyPath, ui.inUKey, tr("Input user Key"), PublicKeyFilter());
}

void Keystamp_RDN::SignKey() {
  if (!keys::MakeOwnerOnlyPath(m_strKeyDir)) {
    seams::Critical(this, tr("Sign key"), tr("Create signed key path failed!"));
    return;
  }
  // A keymax of an earlier run in the same second is never replaced: the
  // output moves on to the next time stamp. So the file found afterwards is
  // this run's.
  if (!m_strSignedKeyPath.isEmpty() && QFileInfo::exists(m_strSignedKeyPath)) {
    SetTimeStamp(keys::NextTimeStamp(m_strTimeStamp));
    ShowSignedKeyPath(this);
  }

  const wf::ToolStep step =
      wf::cmd::KeySign(wf::ToolsOf(*this), m_strRKey1Path, m_strRKey2Path, m_strRKey3Path,
                       m_strRKey4Path, m_strUKeyPath, m_strSKeyPath, m_strSignedKeyPath);
  AppendLog(step.logLine);
  if (!keys::RunDirectStep(this, step, tr("Sign key"), tr("Start sign process failed!"),
                           tr("Sign key")))
    return;
  if (m_strSignedKeyPath.isEmpty() || !QFileInfo(m_strSignedKeyPath).isFile()) {
    seams::Critical(this, tr("Sign key"), tr("Failed! Signed key file is not exist!"));
    return;
  }
  AppendLog(tr("SignKey:"));
  AppendLog(m_strSignedKeyPath);
  seams::Information(this, tr("Sign key"), tr("Success!"));

  // The next Sign writes a new file, of a later second than this one.
  SetTimeStamp(keys::NextTimeStamp(m_strTimeStamp));
  ShowSignedKeyPath(this);
}
