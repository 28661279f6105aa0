// The Sign page: four root public keys, the user public key and the root
// private key that signs go to the engine's keysig, which writes the signed
// key matrix (keymax) into the key folder under a time-stamped name.
#pragma once

#include <QCoreApplication>
#include <QString>

class QLineEdit;
class QPushButton;

namespace wf {

class PageHost;

// The four root public keys, the root private key that signs, the user
// public key, and the keymax Sign writes.
struct SignPageState {
  QString rKey1, rKey2, rKey3, rKey4;
  QString sKey;
  QString uKey;
  QString signedKey;
};

class SignPage {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  struct Widgets {
    QLineEdit* inRKey1;
    QLineEdit* inRKey2;
    QLineEdit* inRKey3;
    QLineEdit* inRKey4;
    QLineEdit* inSKey;
    QLineEdit* inUKey;
    QLineEdit* outSignedKey;
    QPushButton* signBtn;
  };

  SignPage(PageHost& host, const Widgets& ui);

  const SignPageState& State() const { return s_; }

  // The page's slots.
  void InputRKey1();
  void InputRKey2();
  void InputRKey3();
  void InputRKey4();
  void InputSKey();
  void InputUKey();
  void Sign();

 private:
  void ShowSignedKeyPath();
  QString FreeSignStamp() const;
  void Input(QString SignPageState::*member, QLineEdit* edit, const QString& caption,
             const QString& filter);

  PageHost& host_;
  const Widgets ui_;
  SignPageState s_;
};

}  // namespace wf
