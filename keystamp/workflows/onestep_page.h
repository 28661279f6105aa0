// The OneStepGenKey page: the one-step key batch in the bin folder builds a
// whole key set, with its key package and efuse pattern, in a new folder
// under key beside the program.
#pragma once

#include <QCoreApplication>
#include <QString>

class QLineEdit;
class QRadioButton;

namespace onestep {

// The folder the batch, its engine and the key folder are found in: the
// program's folder, unless a test put a folder of its own in g_strAppFolder
// (empty: the program's folder).
extern QString g_strAppFolder;
QString AppFolder();

}  // namespace onestep

namespace wf {

class PageHost;

class OneStepPage {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  struct Widgets {
    QRadioButton* rsa1024;
    QRadioButton* rsa2048;
    QLineEdit* outKeyPackage;
    QLineEdit* outSecureBootSet;
  };

  OneStepPage(PageHost& host, const Widgets& ui);

  // The page's one slot.
  void Generate();

 private:
  PageHost& host_;
  const Widgets ui_;
};

}  // namespace wf
