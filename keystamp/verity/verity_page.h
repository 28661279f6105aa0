// The two dm-verity pages (Android 4.4 and 5.1/6.0) are one page class used
// twice, each over its own state and widgets: the input slots, the unpack of
// the package and the re-signing pipeline (verity_pipeline.cpp) are written
// once.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "package_question.h"
#include "work_folder.h"

class QLineEdit;
class QPushButton;

namespace wf {
class PageHost;
class StepSession;
}  // namespace wf

namespace verity {

using wf::kBurningImage;
using wf::kOtaPackage;

// What a page chose and what it derived from that.
struct VerityState {
  // Inputs and what the package choice derives.
  QString keyPath;
  QString convKeyPath;
  QString packagePath;
  int mode = kBurningImage;
  QString baseName;
  QString packageDir;  // with a trailing "/"
  QString workPath;
  // The folder the page made (workPath while it has one), its identity, and
  // the stamp of the package choice, which names the outputs.
  wf::PageWorkFolder workFolder;
  QString bootImgPath;
  QString systemImgPath;
  QString hashTreePath;
  QString tablePath;
  QString transferListPath;  // 5.1/6.0 OTA packages only
  QString imageCfgPath;
  QString outPath;
  QString signedZipPath;
  QString bootDir;
  QString systemDir;
  QString otaPemPath;
  QString otaPk8Path;
  // What the pipeline derives.
  QString keySrcPath;
  QString pk8Path;  // 5.1/6.0 only
  QString ramdiskImgPath;
  QString ramdiskGzPath;
  QString ramdiskPath;
  QString rootfsDir;
  QString ramdiskCpioPath;
  QString ramdiskCpioGzPath;
  QString newBootImgPath;
  QString tableSigPath;
  QString mergedTablePath;
  QString blobPath;
};

class VerityPage {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  struct Widgets {
    QLineEdit* inKey;
    QLineEdit* inPackage;
    QLineEdit* inSignPem;
    QLineEdit* inSignPk8;
    QLineEdit* outPackage;
    QPushButton* encryptBtn;
    QPushButton* signPemBtn;
    QPushButton* signPk8Btn;
  };

  // b51: the Android 5.1/6.0 page, else the Android 4.4 one.
  VerityPage(wf::PageHost& host, bool b51, const Widgets& ui);

  bool Is51() const { return b51_; }
  const VerityState& State() const { return s_; }
  VerityState& State() { return s_; }
  const Widgets& Ui() const { return ui_; }

  // The page's slots.
  void InputVerityKey();
  void InputOtaCertificate();
  void InputOtaKey();
  void InputPackage();
  void Encrypt();

  // Unpacks the page's package into its work folder with the session's
  // steps, derives the paths inside the folder and the output names from the
  // package folder, the base name and the stamp of the package choice, and
  // checks the files the pipeline needs. A re-unpack (`bReunpack`, from the
  // Encrypt button) passes 7-Zip "-ssc". False after a failure it has
  // reported.
  bool UnpackPackage(wf::StepSession& steps, bool bReunpack);

 private:
  // Makes the page's own new work folder in the package folder (named by the
  // page's stamp, or the next free one) and points workPath at it. False
  // when no folder could be made.
  bool MakeWorkFolder();
  void EnableEncrypt(const QString& output);
  void OtaSignInputChosen();
  void DropWorkFolder();
  void ForgetPackage();
  bool UnpackImage(wf::StepSession& steps, const QString& work);
  bool UnpackOta(wf::StepSession& steps, const QString& work, bool bReunpack);

  wf::PageHost& host_;
  const bool b51_;
  const Widgets ui_;
  VerityState s_;
};

}  // namespace verity
