// Whole-image page, second half: the key inputs and the encryption that
// secures the unpacked bootloader, efuse pattern, device tree, kernel and
// recovery, re-signs AVB and repacks the burning image or updates and signs
// the OTA package beside the input.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "avb_probe.h"
#include "dialog_seams.h"
#include "direct_step.h"
#include "engine_step.h"
#include "entire_page.h"
#include "keystamp_rdn.h"
#include "package_listing.h"
#include "ota_signing_pair.h"
#include "page_host.h"
#include "tool_commands.h"
#include "workflow_support.h"

namespace {

using wf::CheckResult;
using wf::RunEngine;

bool Replace(Keystamp_RDN& w, const QString& from, const QString& to, const QString& failTitle) {
  if (wf::ReplaceFile(from, to)) return true;
  seams::Critical(&w, failTitle, Keystamp_RDN::tr("Failed!"));
  return false;
}

// Kernel or recovery: --imgsig, then the secured file takes the input's name.
bool SecureBootImage(Keystamp_RDN& w, wf::PageHost& host, const QString& input,
                     const QString& output, const QString& failTitle, const QString& label) {
  const QString failText = Keystamp_RDN::tr("Encrypt failed!");
  return RunEngine(host, w.m_strUserKeyPath, QStringLiteral("imgsig"), input, output, false,
                   QString(), failTitle, failText) &&
         CheckResult(host, output, label, failTitle, failText) &&
         Replace(w, output, input, Keystamp_RDN::tr("Rename encrypt files"));
}

// One output of a run: built at `staged` inside the work folder, put at
// `target` beside the input only once the whole run has succeeded.
struct Output {
  QString staged, target, failTitle, failText;
};

// Where an output is built: in the work folder, under its own name.
QString Staged(const Keystamp_RDN& w, const QString& target) {
  return w.m_strWorkPath + QLatin1Char('/') + QFileInfo(target).fileName();
}

bool PlaceFailed(Keystamp_RDN& w, const Output& o) {
  keys::AppendRedLog(&w, Keystamp_RDN::tr("Cannot put %1 in place").arg(o.target));
  seams::Critical(&w, o.failTitle, o.failText);
  return false;
}

// Puts the outputs in place, all or none, each in one rename. A file a
// target names already (SECURE_BOOT_SET, an earlier output of the same name)
// is first kept as a hard link in the work folder, so that when a later
// rename fails, the targets put in place before it get their earlier files
// back and the new ones go: beside the input nothing then has changed.
bool PlaceOutputs(Keystamp_RDN& w, const QList<Output>& outputs) {
  QStringList kept;
  for (const Output& o : outputs) {
    const QFileInfo target(o.target);
    QString keep;
    if (target.exists() || target.isSymLink()) {
      keep = w.m_strWorkPath + QLatin1Char('/') + target.fileName() + QStringLiteral(".before");
      QFile::remove(keep);
      // A hard link where the file system has them, a copy elsewhere.
      const bool bKept =
          !(target.isDir() && !target.isSymLink()) &&
          (::link(QFile::encodeName(o.target).constData(), QFile::encodeName(keep).constData()) ==
               0 ||
           QFile::copy(o.target, keep));
      if (!bKept) return PlaceFailed(w, o);
    }
    kept << keep;
  }
  for (int i = 0; i < outputs.size(); ++i) {
    if (wf::ReplaceFile(outputs[i].staged, outputs[i].target)) continue;
    for (int j = i - 1; j >= 0; --j) {
      if (kept[j].isEmpty())
        QFile::remove(outputs[j].target);
      else
        wf::ReplaceFile(kept[j], outputs[j].target);
    }
    return PlaceFailed(w, outputs[i]);
  }
  return true;
}

// Every Encrypt starts from the input as chosen: the work folder is used
// as it stands only while it is the page's own and holds what the unpack
// left. A folder that an earlier Encrypt changed and left behind when it
// failed (its bootloader may be secured already), one whose unpack failed,
// one that a success removed, one forgotten when the same input was chosen
// again, or one that is no longer the folder the page made: the input is
// unpacked afresh into a new folder of the page's own. The outputs keep the
// names of the input choice, which the output field shows.
bool UnpackAfreshUnlessFresh(Keystamp_RDN& w) {
  if (wf::IsWorkFolderFresh(w)) return true;
  if (w.m_strWorkPath.isEmpty()) {
    const QFileInfo info(w.m_strImagePath);
    w.m_strImageBaseName = info.completeBaseName();
    w.m_strImageDir = info.absolutePath() + QLatin1Char('/');
  }
  wf::PageWorkFolder& folder = w.m_entireWorkFolder;
  const QString old = folder.path;
  const bool bOurs = folder.IsIntact();
  wf::RemovePageWorkFolder(folder);
  if (bOurs && QFileInfo::exists(old)) {
    keys::AppendRedLog(&w, Keystamp_RDN::tr("Cannot remove the old work folder %1").arg(old));
    seams::Critical(&w, Keystamp_RDN::tr("Create work path failed!"),
                    Keystamp_RDN::tr("Failed! "));
    return false;
  }
  if (folder.stamp.isEmpty()) folder.stamp = wf::TimeStampNow();
  if (!wf::MakeWorkFolder(w) || !wf::UnpackInput(w)) return false;
  w.ui.outEntireImagePath->setText(w.m_nImageType == wf::kBurningImage ? w.m_strOutImagePath
                                                                       : w.m_strOutSignedZipPath);
  return true;
}

// The bootloader and its companions secured, the efuse pattern built; the
// secured bootloader takes the unpacked one's name.
bool SecureBootloader(Keystamp_RDN& w, wf::PageHost& host) {
  const QString failTitle = Keystamp_RDN::tr("Encrypt bootloader");
  if (!RunEngine(host, w.m_strUserKeyPath, QStringLiteral("bootsig"), w.m_strBootloaderPath,
                 w.m_strBootloaderEncPath, true, QString(), failTitle,
                 Keystamp_RDN::tr("Failed! ")))
    return false;
  if (!CheckResult(host, w.m_strBootloaderEncPath, Keystamp_RDN::tr("EncryptedUboot:"), failTitle,
                   Keystamp_RDN::tr("Failed! Encrypted bootloader not exit!")))
    return false;
  if (!w.BuildEfusePattern(w.m_strUserKeyPath, w.m_strEfusePath)) {
    seams::Critical(&w, Keystamp_RDN::tr("Gen efuse"), Keystamp_RDN::tr("Failed in gen efuse"));
    return false;
  }
  if (!CheckResult(host, w.m_strEfusePath, Keystamp_RDN::tr("Efuse:"),
                   Keystamp_RDN::tr("Gen efuse"), Keystamp_RDN::tr("Failed! Efuse not exit")))
    return false;
  if (!CheckResult(host, w.m_strBl2EncPath, Keystamp_RDN::tr("bl2:"), failTitle,
                   Keystamp_RDN::tr("Failed! Encrypted bl2 not exit")) ||
      !CheckResult(host, w.m_strTplEncPath, Keystamp_RDN::tr("tpl:"), failTitle,
                   Keystamp_RDN::tr("Failed! Encrypted tpl not exit")) ||
      !CheckResult(host, w.m_strSdBinEncPath, Keystamp_RDN::tr("SDbin:"), failTitle,
                   Keystamp_RDN::tr("Failed! Encrypted sd.bin not exit")))
    return false;
  return Replace(w, w.m_strBootloaderEncPath, w.m_strBootloaderPath,
                 Keystamp_RDN::tr("Rename encrypt files"));
}

// The device tree the unpack found, secured beside itself as "<file>.encrypt".
QString DtbToSecure(const Keystamp_RDN& w) {
  if (wf::IsFile(w.m_strDtbPath)) return w.m_strDtbPath;
  if (wf::IsFile(w.m_strDtImgPath)) return w.m_strDtImgPath;
  return QString();
}

bool SecureDtb(Keystamp_RDN& w, wf::PageHost& host) {
  const QString input = DtbToSecure(w);
  if (input.isEmpty()) return true;
  // The log line of dtb.img / _qvl_dtb ends with a blank, that of dt.img not.
  const QString suffix = input == w.m_strDtbPath ? QStringLiteral(" ") : QString();
  return RunEngine(host, w.m_strUserKeyPath, QStringLiteral("binsig"), input,
                   input + QStringLiteral(".encrypt"), false, suffix,
                   Keystamp_RDN::tr("Encrypt DTB"), Keystamp_RDN::tr("Encrypt failed!"));
}

// The burning image: the USB companion, AVB, then the packer's image built
// in the work folder.
bool BuildBurningImage(Keystamp_RDN& w, wf::PageHost& host, QList<Output>& outputs) {
  const QString work = w.m_strWorkPath;
  // The USB companion carries the whole secured bootloader.
  const QString copy = work + QStringLiteral("/UBOOT_ENC2.USB");
  QFile::remove(copy);
  if (!QFile::copy(w.m_strBootloaderPath, copy)) {
    seams::Critical(&w, Keystamp_RDN::tr("Copy new file"),
                    Keystamp_RDN::tr("Start Copy process failed!"));
    return false;
  }
  if (!Replace(w, copy, w.m_strTplEncPath, Keystamp_RDN::tr("Rename  files"))) return false;
  if (w.m_bAvbImage && !wf::ResignAvb(host, QStringLiteral("img"), work, w.m_strAvbKeyPath))
    return false;
  const QString imageCfg = work + QStringLiteral("/image.cfg");
  const QString packTitle = Keystamp_RDN::tr("Pack Quarvel Burning image");
  const QString packFailed = Keystamp_RDN::tr("Pack failed!");
  if (!wf::IsFile(imageCfg)) {
    seams::Critical(&w, packTitle, Keystamp_RDN::tr("image.cfg not exists!"));
    return false;
  }
  const QString image = Staged(w, w.m_strOutImagePath);
  if (host.Run(wf::cmd::PackerRepack(host.Tools(), imageCfg, work, image), packTitle, packFailed) !=
      0)
    return false;
  if (!wf::IsFile(image)) {
    seams::Critical(&w, packTitle, packFailed);
    return false;
  }
  outputs << Output{image, w.m_strOutImagePath, packTitle, packFailed};
  return true;
}

// The secured device tree takes the unpacked one's name.
bool RenameSecuredDtb(Keystamp_RDN& w) {
  const QString dtb = DtbToSecure(w);
  if (!dtb.isEmpty() &&
      !Replace(w, dtb + QStringLiteral(".encrypt"), dtb, Keystamp_RDN::tr("Rename encrypt Dtb")))
    return false;
  w.AppendLog(Keystamp_RDN::tr("Rename DTB"));
  return true;
}

// The images the OTA copy is updated with, in package order.
QStringList OtaImages(const Keystamp_RDN& w) {
  QStringList files;
  for (const QString& path :
       {w.m_strBootloaderPath, w.m_strKernelPath, w.m_strRecoveryPath,
        wf::IsFile(w.m_strDtbPath) ? w.m_strDtbPath : w.m_strDtImgPath, w.m_strVbmetaPath}) {
    if (wf::IsFile(path)) files << path;
  }
  return files;
}

// The copy of the input package in the work folder, updated with the
// secured images; its path, or empty after a failure it reported.
QString UpdateOtaCopy(Keystamp_RDN& w, wf::PageHost& host) {
  const QString work = w.m_strWorkPath;
  const QString zipTitle = Keystamp_RDN::tr("Pack Android OTA package zip");
  const QString packFailed = Keystamp_RDN::tr("Pack failed!");
  const bool bBootloader = wf::IsFile(w.m_strBootloaderPath);
  const QStringList files = OtaImages(w);
  // 7-Zip given no file to update would add its working folder instead,
  // keystamp's key folder included, to a package that then gets signed.
  if (files.isEmpty()) {
    keys::AppendRedLog(&w, Keystamp_RDN::tr("No image to update in the OTA package"));
    seams::Critical(&w, zipTitle, packFailed);
    return QString();
  }
  // The copy is built in the work folder; like a copy onto it, the run
  // refuses to go on when an unsigned package of that name is there.
  const QString zip = Staged(w, w.m_strOutZipPath);
  const QFileInfo earlierZip(w.m_strOutZipPath);
  if (earlierZip.exists() || earlierZip.isSymLink() || host.Copy(w.m_strImagePath, zip) != 0) {
    seams::Critical(&w, zipTitle, Keystamp_RDN::tr("Copy OTA failed!"));
    return QString();
  }
  const QString renameTitle = Keystamp_RDN::tr("Rename encrypt files");
  if (bBootloader &&
      (!Replace(w, w.m_strBl2EncPath, work + QStringLiteral("/DDR_ENC.USB"), renameTitle) ||
       !Replace(w, w.m_strTplEncPath, work + QStringLiteral("/UBOOT_ENC.USB"), renameTitle) ||
       !Replace(w, w.m_strSdBinEncPath, work + QStringLiteral("/qvl_sdc_burn.UBOOT.ENC"),
                renameTitle)))
    return QString();
  if (host.Run(wf::cmd::SevenZipUpdateFiles(host.Tools(), zip, files), zipTitle, packFailed) != 0)
    return QString();
  if (!wf::IsFile(zip)) {
    seams::Critical(&w, zipTitle, packFailed);
    return QString();
  }
  // 7-Zip said it put the images in; the package is signed only when its
  // root holds each of them as it stands in the work folder.
  QByteArray listing;
  if (host.Run(wf::cmd::SevenZipList(host.Tools(), zip, &listing), zipTitle, packFailed) != 0)
    return QString();
  const QString notPut = wf::FirstEntryNotAsPut(wf::ParsePackageListing(listing), files);
  if (!notPut.isEmpty()) {
    host.LogRed(Keystamp_RDN::tr("%1 is not at the root of %2 as it was put in").arg(notPut, zip));
    seams::Critical(&w, zipTitle, packFailed);
    return QString();
  }
  return zip;
}

// The OTA package: the secured device tree renamed, AVB, the updated copy,
// and (unless the page says not to sign) the signed package.
bool BuildOtaPackage(Keystamp_RDN& w, wf::PageHost& host, QList<Output>& outputs) {
  if (w.m_bEncryptDtb && !RenameSecuredDtb(w)) return false;
  if (w.m_bAvbSign &&
      !wf::ResignAvb(host, QStringLiteral("ota"), w.m_strWorkPath, w.m_strAvbKeyPath))
    return false;
  const QString zip = UpdateOtaCopy(w, host);
  if (zip.isEmpty()) return false;
  if (w.ui.checkBox_DisEnableSign->isChecked()) {
    outputs << Output{zip, w.m_strOutZipPath, Keystamp_RDN::tr("Pack Android OTA package zip"),
                      Keystamp_RDN::tr("Pack failed!")};
    return true;
  }
  const QString signTitle = Keystamp_RDN::tr("Sign Android OTA package zip");
  const QString signFailed = Keystamp_RDN::tr("Sign failed!");
  const QString signedZip = Staged(w, w.m_strOutSignedZipPath);
  if (host.Run(wf::cmd::SignApk(host.Tools(), w.m_strOtaPemPath, w.m_strOtaPk8Path, zip, signedZip),
               signTitle, signFailed) != 0)
    return false;
  if (!wf::IsFile(signedZip)) {
    seams::Critical(&w, signTitle, signFailed);
    return false;
  }
  QFile::remove(zip);
  outputs << Output{signedZip, w.m_strOutSignedZipPath, signTitle, signFailed};
  return true;
}

// The steps of one Encrypt on the work folder; the outputs beside the
// input, put in place together at the end.
bool SecureWorkFolder(Keystamp_RDN& w, wf::StepContext& ctx) {
  wf::WindowHost host(w, ctx);
  const bool bBurning = w.m_nImageType == wf::kBurningImage;
  QList<Output> outputs;
  const bool bSecuredBootloader = wf::IsFile(w.m_strBootloaderPath);
  if (bSecuredBootloader && !SecureBootloader(w, host)) return false;
  if (w.m_bEncryptDtb && !SecureDtb(w, host)) return false;
  if (wf::IsFile(w.m_strKernelPath) &&
      !SecureBootImage(w, host, w.m_strKernelPath, w.m_strKernelEncPath,
                       Keystamp_RDN::tr("Encrypt kernel"), Keystamp_RDN::tr("EncryptedBoot:")))
    return false;
  if (wf::IsFile(w.m_strRecoveryPath) &&
      !SecureBootImage(w, host, w.m_strRecoveryPath, w.m_strRecoveryEncPath,
                       Keystamp_RDN::tr("Encrypt recovery"),
                       Keystamp_RDN::tr("EncryptedRecovery:")))
    return false;
  if (bBurning ? !BuildBurningImage(w, host, outputs) : !BuildOtaPackage(w, host, outputs))
    return false;
  // The efuse pattern goes in last, after the image it belongs to.
  if (bSecuredBootloader)
    outputs << Output{w.m_strEfusePath, w.m_strSecureBootSetPath, Keystamp_RDN::tr("Copy efuse"),
                      Keystamp_RDN::tr("Failed!")};
  return PlaceOutputs(w, outputs);
}

}  // namespace

void Keystamp_RDN::EntireEncrypt() {
  const bool bBurning = m_nImageType == wf::kBurningImage;
  const QString title = bBurning ? tr("Encrpting image") : tr("Signing OTA");
  if (m_strImagePath.isEmpty()) return;
  if (!IsEnglishPath(m_strImagePath)) {
    // A refused choice is never unpacked, nor are the files of the image
    // chosen before it used.
    seams::Critical(this, tr("Input unencrypted package"), tr("Do not use non-english file path!"));
    return;
  }
  if (!UnpackAfreshUnlessFresh(*this)) return;

  // Only this page's own choices: the Partition page re-points the shared
  // path members and the key package at its own files.
  m_strUserKeyPath = m_strEntireUserKeyPath;
  wf::DeriveWorkFolderPaths(*this, false);
  if (((bBurning && m_bAvbImage) || (!bBurning && m_bAvbSign)) && m_strAvbKeyPath.isEmpty()) {
    seams::Critical(this, tr("failed!"), tr("Input Avb Key!"));
    return;
  }

  wf::StepContext ctx(this, title);
  // The package is signed last, after every image was secured: a pair of
  // two keys is refused before any of that work.
  if (!bBurning && !ui.checkBox_DisEnableSign->isChecked()) {
    wf::WindowHost host(*this, ctx);
    if (!wf::CheckOtaSigningPair(host, m_strOtaPemPath, m_strOtaPk8Path, m_strWorkPath,
                                 tr("Sign Android OTA package zip")))
      return;
  }
  // From here on the folder's files change: the next Encrypt unpacks afresh.
  wf::SetWorkFolderFresh(*this, false);
  if (!SecureWorkFolder(*this, ctx)) return;

  seams::Information(this, title, tr("Success!"));
  wf::RemovePageWorkFolder(m_entireWorkFolder);
}

void Keystamp_RDN::InputUserKeyPath() {
  if (!ChooseInputFile(m_strEntireUserKeyPath, tr("Input User Key File"),
                       tr("Quarvel burnning image signature key file (*.sig)"),
                       tr("Input User Key File")))
    return;
  m_strUserKeyPath = m_strEntireUserKeyPath;
  ui.inEntireKeyPath->setText(m_strEntireUserKeyPath);
  const bool bReady = m_nImageType == wf::kBurningImage
                          ? !m_strImagePath.isEmpty()
                          : !m_strImagePath.isEmpty() && !m_strOtaPemPath.isEmpty() &&
                                !m_strOtaPk8Path.isEmpty();
  wf::SetEntireReady(*this, bReady, !(m_bAvbSign && m_strAvbKeyPath.isEmpty()));
}

void Keystamp_RDN::InputPemPath() {
  if (!ChooseInputFile(m_strOtaPemPath, tr("Input Pem Key File"),
                       tr("Android pem signature key file (*.x509.pem)"), tr("Input pem key file")))
    return;
  ui.inEntirePemPath->setText(m_strOtaPemPath);
  if (m_nImageType == wf::kBurningImage) return;
  wf::SetEntireReady(*this, !m_strImagePath.isEmpty() && !m_strOtaPk8Path.isEmpty() &&
                                !m_strEntireUserKeyPath.isEmpty());
}

void Keystamp_RDN::InputPk8Path() {
  if (!ChooseInputFile(m_strOtaPk8Path, tr("Input pk8 Key File"),
                       tr("Android pk8 signature key file (*.pk8)"), tr("Input pk8 key file")))
    return;
  ui.inEntirePk8Path->setText(m_strOtaPk8Path);
  if (m_nImageType == wf::kBurningImage) return;
  wf::SetEntireReady(*this, !m_strImagePath.isEmpty() && !m_strOtaPemPath.isEmpty() &&
                                !m_strEntireUserKeyPath.isEmpty());
}

void Keystamp_RDN::HandleAvbKeyPath() {
  if (!ChooseInputFile(m_strAvbKeyPath, tr("Input Avb Key File"),
                       tr("Quarvel image Avb key file (*.pem)"), tr("Input Avb Key File")))
    return;
  ui.AvbKeyPath->setText(m_strAvbKeyPath);
  ui.AvbKeyPath->setEnabled(true);
  const bool bReady =
      m_nImageType == wf::kBurningImage
          ? !m_strImagePath.isEmpty() && !m_strEntireUserKeyPath.isEmpty()
          : !m_strImagePath.isEmpty() && !m_strOtaPemPath.isEmpty() &&
                !m_strOtaPk8Path.isEmpty() && !m_strEntireUserKeyPath.isEmpty();
  wf::SetEntireReady(*this, bReady, m_bAvbSign);
}

void Keystamp_RDN::Checked_Dtb() { m_bEncryptDtb = ui.checkBox_Dtb->isChecked(); }

void Keystamp_RDN::ChangeOutputPath() {
  if (!m_bEditOutput) {
    ui.outEntireImagePath->setEnabled(true);
    ui.outEntireImagePathBtn->setText(tr("Commit"));
  } else {
    ui.outEntireImagePath->setEnabled(false);
    if (m_nImageType == wf::kOtaPackage) {
      m_strOutSignedZipPath = ui.outEntireImagePath->text();
      // The unsigned package sits beside the signed one, named as the
      // defaults are: "<stem>.signed.zip" and "<stem>.zip".
      QString stem = m_strOutSignedZipPath;
      if (stem.endsWith(QStringLiteral(".signed.zip"))) {
        stem.chop(int(qstrlen(".signed.zip")));
        m_strOutZipPath = stem + QStringLiteral(".zip");
      } else {
        if (stem.endsWith(QStringLiteral(".zip"))) stem.chop(int(qstrlen(".zip")));
        m_strOutZipPath = stem + QStringLiteral(".unsigned.zip");
      }
    }
    ui.outEntireImagePathBtn->setText(tr("Change"));
  }
  m_bEditOutput = !m_bEditOutput;
}
