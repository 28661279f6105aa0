// Entire page, second half: the key inputs and the encryption that secures
// the unpacked bootloader, efuse pattern, device tree, kernel and recovery,
// re-signs AVB and repacks the burning image or updates and signs the OTA
// package beside the input.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "avb_probe.h"
#include "efuse_step.h"
#include "engine_step.h"
#include "entire_page.h"
#include "ota_signing_pair.h"
#include "package_listing.h"
#include "page_host.h"
#include "path_helpers.h"
#include "run_outputs.h"
#include "tool_commands.h"
#include "workflow_support.h"

namespace wf {

bool EntirePage::Replace(const QString& from, const QString& to, const QString& failTitle) {
  if (ReplaceFile(from, to)) return true;
  host_.Critical(failTitle, tr("Failed!"));
  return false;
}

// Kernel or recovery: --imgsig, then the secured file takes the input's name.
bool EntirePage::SecureBootImage(StepSession& steps, const QString& input, const QString& output,
                                 const QString& failTitle, const QString& label) {
  const QString failText = tr("Encrypt failed!");
  return RunEngine(host_, steps, s_.userKeyPath, QStringLiteral("imgsig"), input, output, false,
                   QString(), failTitle, failText) &&
         CheckResult(host_, output, label, failTitle, failText) &&
         Replace(output, input, tr("Rename encrypt files"));
}

// Where an output is built: in the work folder, under its own name. It is
// put at its name beside the input only once the whole run has succeeded.
QString EntirePage::Staged(const QString& target) const {
  return s_.workPath + QLatin1Char('/') + QFileInfo(target).fileName();
}

// Every Encrypt starts from the input as chosen: the work folder is used
// as it stands only while it is the page's own and holds what the unpack
// left. A folder that an earlier Encrypt changed and left behind when it
// failed (its bootloader may be secured already), one whose unpack failed,
// one that a success removed, one forgotten when the same input was chosen
// again, or one that is no longer the folder the page made: the input is
// unpacked afresh into a new folder of the page's own. The outputs keep the
// names of the input choice, which the output field shows.
bool EntirePage::UnpackAfreshUnlessFresh() {
  if (s_.workFolder.IsFresh(s_.workPath)) return true;
  if (s_.workPath.isEmpty()) {
    const QFileInfo info(s_.imagePath);
    s_.imageBaseName = info.completeBaseName();
    s_.imageDir = info.absolutePath() + QLatin1Char('/');
  }
  if (!InputFolderExists()) return false;
  const QString old = s_.workFolder.path;
  switch (RenewPageWorkFolder(s_.workFolder, QDir::cleanPath(s_.imageDir))) {
    case Renewal::kMade:
      break;
    case Renewal::kOldStays:
      host_.LogRed(tr("Cannot remove the old work folder %1").arg(old));
      [[fallthrough]];
    case Renewal::kNotMade:
      host_.Critical(tr("Create work path failed!"), tr("Failed! "));
      return false;
  }
  s_.workPath = s_.workFolder.path;
  if (!Unpack()) return false;
  ui_.out->setText(s_.imageType == kBurningImage ? s_.outImagePath : s_.outSignedZipPath);
  return true;
}

// The bootloader and its companions secured, the efuse pattern built; the
// secured bootloader takes the unpacked one's name.
bool EntirePage::SecureBootloader(StepSession& steps) {
  const QString failTitle = tr("Encrypt bootloader");
  if (!RunEngine(host_, steps, s_.userKeyPath, QStringLiteral("bootsig"), s_.bootloaderPath,
                 s_.bootloaderEncPath, true, QString(), failTitle, tr("Failed! ")))
    return false;
  if (!CheckResult(host_, s_.bootloaderEncPath, tr("EncryptedUboot:"), failTitle,
                   tr("Failed! Encrypted bootloader not exit!")))
    return false;
  if (!BuildEfusePattern(host_, s_.userKeyPath, s_.efusePath)) {
    host_.Critical(tr("Gen efuse"), tr("Failed in gen efuse"));
    return false;
  }
  if (!CheckResult(host_, s_.efusePath, tr("Efuse:"), tr("Gen efuse"),
                   tr("Failed! Efuse not exit")))
    return false;
  if (!CheckResult(host_, s_.bl2EncPath, tr("bl2:"), failTitle,
                   tr("Failed! Encrypted bl2 not exit")) ||
      !CheckResult(host_, s_.tplEncPath, tr("tpl:"), failTitle,
                   tr("Failed! Encrypted tpl not exit")) ||
      !CheckResult(host_, s_.sdBinEncPath, tr("SDbin:"), failTitle,
                   tr("Failed! Encrypted sd.bin not exit")))
    return false;
  return Replace(s_.bootloaderEncPath, s_.bootloaderPath, tr("Rename encrypt files"));
}

// The device tree the unpack found, secured beside itself as "<file>.encrypt".
QString EntirePage::DtbToSecure() const {
  if (IsFile(s_.dtbPath)) return s_.dtbPath;
  if (IsFile(s_.dtImgPath)) return s_.dtImgPath;
  return QString();
}

bool EntirePage::SecureDtb(StepSession& steps) {
  const QString input = DtbToSecure();
  if (input.isEmpty()) return true;
  // The log line of dtb.img / _qvl_dtb ends with a blank, that of dt.img not.
  const QString suffix = input == s_.dtbPath ? QStringLiteral(" ") : QString();
  return RunEngine(host_, steps, s_.userKeyPath, QStringLiteral("binsig"), input,
                   input + QStringLiteral(".encrypt"), false, suffix, tr("Encrypt DTB"),
                   tr("Encrypt failed!"));
}

// The burning image: the USB companion, AVB, then the packer's image built
// in the work folder.
bool EntirePage::BuildBurningImage(StepSession& steps, RunOutputs& outputs) {
  const QString work = s_.workPath;
  // The USB companion carries the whole secured bootloader.
  const QString copy = work + QStringLiteral("/UBOOT_ENC2.USB");
  QFile::remove(copy);
  if (!QFile::copy(s_.bootloaderPath, copy)) {
    host_.Critical(tr("Copy new file"), tr("Start Copy process failed!"));
    return false;
  }
  if (!Replace(copy, s_.tplEncPath, tr("Rename  files"))) return false;
  if (s_.bAvbImage && !ResignAvb(host_, steps, QStringLiteral("img"), work, s_.avbKeyPath))
    return false;
  const QString imageCfg = work + QStringLiteral("/image.cfg");
  const QString packTitle = tr("Pack Quarvel Burning image");
  const QString packFailed = tr("Pack failed!");
  if (!IsFile(imageCfg)) {
    host_.Critical(packTitle, tr("image.cfg not exists!"));
    return false;
  }
  const QString image = Staged(s_.outImagePath);
  if (steps.Run(cmd::PackerRepack(host_.Tools(), imageCfg, work, image), packTitle, packFailed) !=
      0)
    return false;
  if (!IsFile(image)) {
    host_.Critical(packTitle, packFailed);
    return false;
  }
  outputs.Stage(image, s_.outImagePath, packTitle, packFailed);
  return true;
}

// The secured device tree takes the unpacked one's name.
bool EntirePage::RenameSecuredDtb() {
  const QString dtb = DtbToSecure();
  if (!dtb.isEmpty() && !Replace(dtb + QStringLiteral(".encrypt"), dtb, tr("Rename encrypt Dtb")))
    return false;
  host_.Log(tr("Rename DTB"));
  return true;
}

// The images the OTA copy is updated with, in package order.
QStringList EntirePage::OtaImages() const {
  QStringList files;
  for (const QString& path : {s_.bootloaderPath, s_.kernelPath, s_.recoveryPath,
                              IsFile(s_.dtbPath) ? s_.dtbPath : s_.dtImgPath, s_.vbmetaPath}) {
    if (IsFile(path)) files << path;
  }
  return files;
}

// The copy of the input package in the work folder, updated with the
// secured images; its path, or empty after a failure it reported.
QString EntirePage::UpdateOtaCopy(StepSession& steps) {
  const QString work = s_.workPath;
  const QString zipTitle = tr("Pack Android OTA package zip");
  const QString packFailed = tr("Pack failed!");
  const bool bBootloader = IsFile(s_.bootloaderPath);
  const QStringList files = OtaImages();
  // 7-Zip given no file to update would add its working folder instead,
  // keystamp's key folder included, to a package that then gets signed.
  if (files.isEmpty()) {
    host_.LogRed(tr("No image to update in the OTA package"));
    host_.Critical(zipTitle, packFailed);
    return QString();
  }
  // The copy is built in the work folder; like a copy onto it, the run
  // refuses to go on when an unsigned package of that name is there.
  const QString zip = Staged(s_.outZipPath);
  const QFileInfo earlierZip(s_.outZipPath);
  if (earlierZip.exists() || earlierZip.isSymLink() || steps.Copy(s_.imagePath, zip) != 0) {
    host_.Critical(zipTitle, tr("Copy OTA failed!"));
    return QString();
  }
  const QString renameTitle = tr("Rename encrypt files");
  if (bBootloader &&
      (!Replace(s_.bl2EncPath, work + QStringLiteral("/DDR_ENC.USB"), renameTitle) ||
       !Replace(s_.tplEncPath, work + QStringLiteral("/UBOOT_ENC.USB"), renameTitle) ||
       !Replace(s_.sdBinEncPath, work + QStringLiteral("/qvl_sdc_burn.UBOOT.ENC"), renameTitle)))
    return QString();
  if (steps.Run(cmd::SevenZipUpdateFiles(host_.Tools(), zip, files), zipTitle, packFailed) != 0)
    return QString();
  if (!IsFile(zip)) {
    host_.Critical(zipTitle, packFailed);
    return QString();
  }
  // 7-Zip said it put the images in; the package is signed only when its
  // root holds each of them as it stands in the work folder.
  QByteArray listing;
  if (steps.Run(cmd::SevenZipList(host_.Tools(), zip, &listing), zipTitle, packFailed) != 0)
    return QString();
  const QString notPut = FirstEntryNotAsPut(ParsePackageListing(listing), files);
  if (!notPut.isEmpty()) {
    host_.LogRed(tr("%1 is not at the root of %2 as it was put in").arg(notPut, zip));
    host_.Critical(zipTitle, packFailed);
    return QString();
  }
  return zip;
}

// The OTA package: the secured device tree renamed, AVB, the updated copy,
// and (unless the page says not to sign) the signed package.
bool EntirePage::BuildOtaPackage(StepSession& steps, RunOutputs& outputs) {
  if (s_.bEncryptDtb && !RenameSecuredDtb()) return false;
  if (s_.bAvbSign && !ResignAvb(host_, steps, QStringLiteral("ota"), s_.workPath, s_.avbKeyPath))
    return false;
  const QString zip = UpdateOtaCopy(steps);
  if (zip.isEmpty()) return false;
  if (ui_.disableSign->isChecked()) {
    outputs.Stage(zip, s_.outZipPath, tr("Pack Android OTA package zip"), tr("Pack failed!"));
    return true;
  }
  const QString signTitle = tr("Sign Android OTA package zip");
  const QString signFailed = tr("Sign failed!");
  const QString signedZip = Staged(s_.outSignedZipPath);
  if (steps.Run(cmd::SignApk(host_.Tools(), s_.otaPemPath, s_.otaPk8Path, zip, signedZip),
                signTitle, signFailed) != 0)
    return false;
  if (!IsFile(signedZip)) {
    host_.Critical(signTitle, signFailed);
    return false;
  }
  QFile::remove(zip);
  outputs.Stage(signedZip, s_.outSignedZipPath, signTitle, signFailed);
  return true;
}

// The steps of one Encrypt on the work folder; the outputs beside the
// input, put in place together at the end.
bool EntirePage::SecureWorkFolder(StepSession& steps) {
  const bool bBurning = s_.imageType == kBurningImage;
  RunOutputs outputs(host_, s_.workFolder.stamp);
  const bool bSecuredBootloader = IsFile(s_.bootloaderPath);
  if (bSecuredBootloader && !SecureBootloader(steps)) return false;
  if (s_.bEncryptDtb && !SecureDtb(steps)) return false;
  if (IsFile(s_.kernelPath) && !SecureBootImage(steps, s_.kernelPath, s_.kernelEncPath,
                                                tr("Encrypt kernel"), tr("EncryptedBoot:")))
    return false;
  if (IsFile(s_.recoveryPath) && !SecureBootImage(steps, s_.recoveryPath, s_.recoveryEncPath,
                                                  tr("Encrypt recovery"), tr("EncryptedRecovery:")))
    return false;
  if (bBurning ? !BuildBurningImage(steps, outputs) : !BuildOtaPackage(steps, outputs))
    return false;
  // The efuse pattern goes in last, after the image it belongs to.
  if (bSecuredBootloader)
    outputs.Stage(s_.efusePath, s_.secureBootSetPath, tr("Copy efuse"), tr("Failed!"));
  return outputs.Commit();
}

void EntirePage::Encrypt() {
  const bool bBurning = s_.imageType == kBurningImage;
  const QString title = bBurning ? tr("Encrpting image") : tr("Signing OTA");
  if (s_.imagePath.isEmpty()) return;
  if (!ks::IsEnglishPath(s_.imagePath)) {
    // A refused choice is never unpacked, nor are the files of the image
    // chosen before it used.
    host_.Critical(tr("Input unencrypted package"), tr("Do not use non-english file path!"));
    return;
  }
  if (!UnpackAfreshUnlessFresh()) return;

  DeriveWorkFolderPaths(false);
  if (((bBurning && s_.bAvbImage) || (!bBurning && s_.bAvbSign)) && s_.avbKeyPath.isEmpty()) {
    host_.Critical(tr("failed!"), tr("Input Avb Key!"));
    return;
  }

  const std::unique_ptr<StepSession> steps = host_.OpenSession(title);
  // The package is signed last, after every image was secured: a pair of
  // two keys is refused before any of that work.
  if (!bBurning && !ui_.disableSign->isChecked() &&
      !CheckOtaSigningPair(host_, *steps, s_.otaPemPath, s_.otaPk8Path, s_.workPath,
                           tr("Sign Android OTA package zip")))
    return;
  // From here on the folder's files change: the next Encrypt unpacks afresh.
  SetWorkFolderFresh(false);
  if (!SecureWorkFolder(*steps)) return;

  host_.Information(title, tr("Success!"));
  RemovePageWorkFolder(s_.workFolder);
}

void EntirePage::InputUserKey() {
  if (!host_.ChooseFile(s_.userKeyPath, tr("Input User Key File"),
                        tr("Quarvel burnning image signature key file (*.sig)"),
                        tr("Input User Key File")))
    return;
  ui_.inKey->setText(s_.userKeyPath);
  const bool bReady =
      s_.imageType == kBurningImage
          ? !s_.imagePath.isEmpty()
          : !s_.imagePath.isEmpty() && !s_.otaPemPath.isEmpty() && !s_.otaPk8Path.isEmpty();
  SetReady(bReady, !(s_.bAvbSign && s_.avbKeyPath.isEmpty()));
}

void EntirePage::InputPem() {
  if (!ChooseOtaCertificate(host_, s_.otaPemPath, ui_.inPem)) return;
  if (s_.imageType == kBurningImage) return;
  SetReady(!s_.imagePath.isEmpty() && !s_.otaPk8Path.isEmpty() && !s_.userKeyPath.isEmpty());
}

void EntirePage::InputPk8() {
  if (!ChooseOtaKey(host_, s_.otaPk8Path, ui_.inPk8)) return;
  if (s_.imageType == kBurningImage) return;
  SetReady(!s_.imagePath.isEmpty() && !s_.otaPemPath.isEmpty() && !s_.userKeyPath.isEmpty());
}

void EntirePage::InputAvbKey() {
  if (!host_.ChooseFile(s_.avbKeyPath, tr("Input Avb Key File"),
                        tr("Quarvel image Avb key file (*.pem)"), tr("Input Avb Key File")))
    return;
  ui_.avbKey->setText(s_.avbKeyPath);
  ui_.avbKey->setEnabled(true);
  const bool bReady = s_.imageType == kBurningImage
                          ? !s_.imagePath.isEmpty() && !s_.userKeyPath.isEmpty()
                          : !s_.imagePath.isEmpty() && !s_.otaPemPath.isEmpty() &&
                                !s_.otaPk8Path.isEmpty() && !s_.userKeyPath.isEmpty();
  SetReady(bReady, s_.bAvbSign);
}

void EntirePage::CheckedDtb() { s_.bEncryptDtb = ui_.dtb->isChecked(); }

void EntirePage::ChangeOutput() {
  if (!s_.bEditOutput) {
    ui_.out->setEnabled(true);
    ui_.outBtn->setText(tr("Commit"));
  } else {
    ui_.out->setEnabled(false);
    if (s_.imageType == kOtaPackage) {
      s_.outSignedZipPath = ui_.out->text();
      // The unsigned package sits beside the signed one, named as the
      // defaults are: "<stem>.signed.zip" and "<stem>.zip".
      QString stem = s_.outSignedZipPath;
      if (stem.endsWith(QStringLiteral(".signed.zip"))) {
        stem.chop(int(qstrlen(".signed.zip")));
        s_.outZipPath = stem + QStringLiteral(".zip");
      } else {
        if (stem.endsWith(QStringLiteral(".zip"))) stem.chop(int(qstrlen(".zip")));
        s_.outZipPath = stem + QStringLiteral(".unsigned.zip");
      }
    }
    ui_.outBtn->setText(tr("Change"));
  }
  s_.bEditOutput = !s_.bEditOutput;
}

}  // namespace wf
