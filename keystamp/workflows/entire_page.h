// The Entire page: a whole burning image or OTA package, unpacked into a
// work folder of the page's own beside it, its bootloader, efuse pattern,
// device tree, kernel and recovery secured with the key package, AVB
// re-signed where it is in force, and the secured image (or the updated and
// signed package) put beside the input with SECURE_BOOT_SET.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "package_question.h"
#include "work_folder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wf {

class PageHost;
class RunOutputs;
class StepSession;

// What the page chose and what it derived from that.
struct EntireState {
  // The input and the outputs beside it.
  QString imagePath;
  QString imageDir;  // with a trailing "/"
  QString imageBaseName;
  QString outImagePath;
  QString outZipPath;
  QString outSignedZipPath;
  QString secureBootSetPath;
  int imageType = kBurningImage;
  bool bEditOutput = false;
  // The keys: the key package, the AVB key, the OTA signing pair.
  QString userKeyPath;
  QString avbKeyPath;
  QString otaPemPath;
  QString otaPk8Path;
  // The work folder the unpack fills (workFolder.path while the page has
  // one), the folder's identity, and the stamp of the page's input choice.
  QString workPath;
  PageWorkFolder workFolder;
  // The files inside the work folder, as the image type names them.
  QString bootloaderPath;
  QString bootloaderEncPath;
  QString bl2EncPath;
  QString tplEncPath;
  QString sdBinEncPath;
  QString efusePath;
  QString kernelPath;
  QString kernelEncPath;
  QString recoveryPath;
  QString recoveryEncPath;
  QString dtbPath;
  QString dtImgPath;
  QString vbmetaPath;
  // What the unpack found: a device tree to secure, a vbmeta partition, AVB
  // footers to re-sign.
  bool bEncryptDtb = false;
  bool bAvbImage = false;
  bool bAvbSign = false;
};

class EntirePage {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  // The widgets of the page it reads and writes.
  struct Widgets {
    QLineEdit* inImage;
    QLineEdit* inKey;
    QLineEdit* out;
    QPushButton* outBtn;
    QPushButton* encryptBtn;
    QLineEdit* inPem;
    QPushButton* inPemBtn;
    QLineEdit* inPk8;
    QPushButton* inPk8Btn;
    QLabel* labelZip;
    QCheckBox* dtb;
    QLineEdit* avbKey;
    QPushButton* avbKeyBtn;
    QCheckBox* disableSign;
  };

  EntirePage(PageHost& host, const Widgets& ui);

  const EntireState& State() const { return s_; }
  EntireState& State() { return s_; }

  // The page's slots.
  void InputImage();
  void InputUserKey();
  void InputPem();
  void InputPk8();
  void InputAvbKey();
  void CheckedDtb();
  void ChangeOutput();
  // Unpacks the input into the work folder workPath, locates the partitions,
  // probes their AVB state and derives the outputs; the work folder is then
  // fresh. False after a failure it reported.
  bool Unpack();
  void Encrypt();

 private:
  // Input choice and unpack (entire_unpack.cpp).
  void SetImageType(int type);
  void DeriveWorkFolderPaths(bool bSetDtbFlag);
  void DeriveOutputPaths();
  void SetReady(bool bReady, bool bEnableEncrypt = true);
  bool InputFolderExists();
  bool MakeWorkFolder();
  void SetWorkFolderFresh(bool bFresh);
  bool RequireUnpacked(const QString& path, const QString& label, const QString& missing);
  void LogUnpacked(const QString& label, const QString& path);
  bool CheckBurningPartitions();
  bool UnpackBurningImage(StepSession& steps);
  bool UnpackOtaPackage(StepSession& steps);
  // Encryption (entire_encrypt.cpp).
  bool UnpackAfreshUnlessFresh();
  bool Replace(const QString& from, const QString& to, const QString& failTitle);
  bool SecureBootImage(StepSession& steps, const QString& input, const QString& output,
                       const QString& failTitle, const QString& label);
  bool SecureBootloader(StepSession& steps);
  QString DtbToSecure() const;
  bool SecureDtb(StepSession& steps);
  QString Staged(const QString& target) const;
  bool BuildBurningImage(StepSession& steps, RunOutputs& outputs);
  bool RenameSecuredDtb();
  QStringList OtaImages() const;
  QString UpdateOtaCopy(StepSession& steps);
  bool BuildOtaPackage(StepSession& steps, RunOutputs& outputs);
  bool SecureWorkFolder(StepSession& steps);

  PageHost& host_;
  const Widgets ui_;
  EntireState s_;
};

}  // namespace wf
