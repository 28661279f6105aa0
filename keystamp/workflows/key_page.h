// The Key page: one RSA key set with its AES key, written by the key
// generator of the SoC model into a new owner-only folder under the key
// folder, named by the time stamp, the length and the exponent.
#pragma once

#include <QCoreApplication>
#include <QString>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace keys {
struct KeySetNames;
}

namespace wf {

class PageHost;

// The folder and files of the set the next Generate writes, and the length
// and exponent the generator is given.
struct KeyPageState {
  QString folder;
  QString ned, nxd, nex, txt, aes;
  QString keyLen, keyExp;
};

class KeyPage {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  struct Widgets {
    QRadioButton* rsa1024;
    QRadioButton* rsa2048;
    QRadioButton* exponent65537;
    QRadioButton* exponent79691;
    QLineEdit* outNed;
    QLineEdit* outNxd;
    QLineEdit* outNex;
    QLineEdit* outText;
    QLineEdit* outAes;
    QPushButton* generateBtn;
  };

  KeyPage(PageHost& host, const Widgets& ui);

  const KeyPageState& State() const { return s_; }

  // The page's slots: the two radio groups and Generate.
  void StrengthSetting();
  void ExponentSetting();
  void Generate();

 private:
  bool CheckedKeySetNames(keys::KeySetNames* names) const;
  void ShowKeySetNames(const keys::KeySetNames& names);
  void RefreshKeySetNames(const QString& stamp);
  QString FreeKeySetStamp(const keys::KeySetNames& names) const;
  void MakeKeySetFolder();

  PageHost& host_;
  const Widgets ui_;
  KeyPageState s_;
};

}  // namespace wf
