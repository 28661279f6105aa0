// The two dm-verity pages (Android 4.4 and 5.1/6.0) are twins over their own
// members and widgets; a VerityPage points at one page's set, so the input
// slots, the unpack and the re-signing pipeline are written once.
#pragma once

#include <QString>

#include "work_folder.h"

class Keystamp_RDN;
class QLineEdit;
class QPushButton;
class QProcess;
class QQvlWaiting;

namespace verity {

struct VerityPage {
  bool b51 = false;  // the Android 5.1/6.0 page
  // Inputs and what the package choice derives.
  QString* keyPath;
  QString* convKeyPath;
  QString* packagePath;
  int* mode;  // 0 burning image, 1 OTA package
  QString* baseName;
  QString* packageDir;
  QString* workPath;
  // The folder the page made (workPath while it has one), its identity, and
  // the stamp of the package choice, which names the outputs.
  wf::PageWorkFolder* workFolder;
  QString* bootImgPath;
  QString* systemImgPath;
  QString* hashTreePath;
  QString* tablePath;
  QString* transferListPath;  // 5.1/6.0 only
  QString* imageCfgPath;
  QString* outPath;
  QString* signedZipPath;
  QString* bootDir;
  QString* systemDir;
  QString* otaPemPath;
  QString* otaPk8Path;
  // What the pipeline derives.
  QString* keySrcPath;
  QString* pk8Path;  // 5.1/6.0 only
  QString* ramdiskImgPath;
  QString* ramdiskGzPath;
  QString* ramdiskPath;
  QString* rootfsDir;
  QString* ramdiskCpioPath;
  QString* ramdiskCpioGzPath;
  QString* newBootImgPath;
  QString* tableSigPath;
  QString* mergedTablePath;
  QString* blobPath;
  // Widgets.
  QLineEdit* inKey;
  QLineEdit* inPackage;
  QLineEdit* inSignPem;
  QLineEdit* inSignPk8;
  QLineEdit* outPackage;
  QPushButton* encryptBtn;
  QPushButton* signPemBtn;
  QPushButton* signPk8Btn;
};

VerityPage Page44(Keystamp_RDN& w);
VerityPage Page51(Keystamp_RDN& w);

// The input slots of a page.
void InputVerityKey(Keystamp_RDN& w, VerityPage& page);
void InputOtaCertificate(Keystamp_RDN& w, VerityPage& page);
void InputOtaKey(Keystamp_RDN& w, VerityPage& page);
void InputPackage(Keystamp_RDN& w, VerityPage& page);

// Unpacks the page's package into its work folder with proc under waiting,
// derives the paths inside the folder and the output names from the package
// folder, the base name and the stamp of the package choice, and checks the
// files the pipeline needs. A re-unpack (`bReunpack`, from the Encrypt
// button) passes 7-Zip "-ssc". False after a failure it has reported.
bool UnpackPackage(Keystamp_RDN& w, VerityPage& page, QProcess* proc, QQvlWaiting* waiting,
                   bool bReunpack);

// Makes the page's own new work folder in the package folder (named by the
// page's stamp, or the next free one) and points the work-folder member at
// it. False when no folder could be made.
bool MakeWorkFolder(VerityPage& page);

// The Encrypt slot of a page.
void EncryptPage(Keystamp_RDN& w, VerityPage& page);

}  // namespace verity
