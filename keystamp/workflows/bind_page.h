// The Bind page: the user private key, the user AES key and the signed root
// key (keymax) go to the engine's keybnd, which writes the key package beside
// the keymax; the efuse step then writes its protected efuse pattern
// SECURE_BOOT_SET into the same folder.
#pragma once

#include <QCoreApplication>
#include <QString>

class QLineEdit;
class QPushButton;

namespace wf {

class PageHost;

// The three keys chosen and the key package Bind writes.
struct BindPageState {
  QString userKey;
  QString aesKey;
  QString signedKey;
  QString boundKey;
};

class BindPage {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  struct Widgets {
    QLineEdit* inUserKey;
    QLineEdit* inAesKey;
    QLineEdit* inSignedKey;
    QLineEdit* outBoundKey;
    QPushButton* bindBtn;
  };

  BindPage(PageHost& host, const Widgets& ui);

  const BindPageState& State() const { return s_; }

  // The page's slots.
  void InputUserKey();
  void InputAesKey();
  void InputSignedKey();
  void Bind();

 private:
  void Input(QString BindPageState::*member, QLineEdit* edit, const QString& caption,
             const QString& filter, bool bNeedsAes);

  PageHost& host_;
  const Widgets ui_;
  BindPageState s_;
};

}  // namespace wf
