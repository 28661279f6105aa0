// Whole-image page, second half: the key inputs and the encryption that
// secures the unpacked bootloader, efuse pattern, device tree, kernel and
// recovery, re-signs AVB and repacks the burning image or updates and signs
// the OTA package beside the input.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "avb_probe.h"
#include "dialog_seams.h"
#include "engine_step.h"
#include "entire_page.h"
#include "keystamp_rdn.h"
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
bool SecureBootImage(Keystamp_RDN& w, wf::StepContext& ctx, const QString& input,
                     const QString& output, const QString& failTitle, const QString& label) {
  const QString failText = Keystamp_RDN::tr("Encrypt failed!");
  return RunEngine(w, ctx, QStringLiteral("imgsig"), input, output, false, QString(), failTitle,
                   failText) &&
         CheckResult(w, output, label, failTitle, failText) &&
         Replace(w, output, input, Keystamp_RDN::tr("Rename encrypt files"));
}

// The efuse pattern beside the input. It goes in through a temporary copy and
// one rename, so a SECURE_BOOT_SET already there is never lost to a failed
// copy.
bool PlaceSecureBootSet(Keystamp_RDN& w) {
  const QString target = w.m_strSecureBootSetPath;
  const QString staged = target + QLatin1Char('.') + w.m_strTimeStamp + QStringLiteral(".part");
  QFile::remove(staged);
  if (!QFile::copy(w.m_strEfusePath, staged)) {
    seams::Critical(&w, Keystamp_RDN::tr("Copy efuse"), Keystamp_RDN::tr("Failed!"));
    return false;
  }
  if (!wf::ReplaceFile(staged, target)) {
    QFile::remove(staged);
    seams::Critical(&w, Keystamp_RDN::tr("Remove efuse file"), Keystamp_RDN::tr("Failed!"));
    return false;
  }
  return true;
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

  // The work folder is unpacked again when it is gone (after a success) or
  // forgotten (the same input chosen again): an empty path is no folder.
  bool bUnpack = false;
  if (m_strWorkPath.isEmpty()) {
    const QFileInfo info(m_strImagePath);
    m_strImageBaseName = info.completeBaseName();
    m_strImageDir = info.absolutePath() + QLatin1Char('/');
    m_strWorkPath = m_strImageDir + m_strTimeStamp;
    bUnpack = true;
  }
  if (bUnpack || !QDir(m_strWorkPath).exists()) {
    if (!QDir(m_strWorkPath).exists() && !QDir().mkpath(m_strWorkPath)) {
      seams::Critical(this, tr("Create work path failed!"), tr("Failed! "));
      return;
    }
    if (!EntireUnpack()) return;
    ui.outEntireImagePath->setText(bBurning ? m_strOutImagePath : m_strOutSignedZipPath);
  }

  // Only this page's own choices: the Partition page re-points the shared
  // path members and the key package at its own files.
  m_strUserKeyPath = m_strEntireUserKeyPath;
  wf::DeriveWorkFolderPaths(*this, false);
  const QString work = m_strWorkPath;

  if ((bBurning && m_bAvbImage) || (!bBurning && m_bAvbSign)) {
    if (m_strAvbKeyPath.isEmpty()) {
      seams::Critical(this, tr("failed!"), tr("Input Avb Key!"));
      return;
    }
  }

  wf::StepContext ctx(this, title);

  if (wf::IsFile(m_strBootloaderPath)) {
    const QString failTitle = tr("Encrypt bootloader");
    if (!RunEngine(*this, ctx, QStringLiteral("bootsig"), m_strBootloaderPath,
                   m_strBootloaderEncPath, true, QString(), failTitle, tr("Failed! ")))
      return;
    if (!CheckResult(*this, m_strBootloaderEncPath, tr("EncryptedUboot:"), failTitle,
                     tr("Failed! Encrypted bootloader not exit!")))
      return;
    if (!BuildEfusePattern(m_strUserKeyPath, m_strEfusePath)) {
      seams::Critical(this, tr("Gen efuse"), tr("Failed in gen efuse"));
      return;
    }
    if (!CheckResult(*this, m_strEfusePath, tr("Efuse:"), tr("Gen efuse"),
                     tr("Failed! Efuse not exit")))
      return;
    if (!CheckResult(*this, m_strBl2EncPath, tr("bl2:"), failTitle,
                     tr("Failed! Encrypted bl2 not exit")) ||
        !CheckResult(*this, m_strTplEncPath, tr("tpl:"), failTitle,
                     tr("Failed! Encrypted tpl not exit")) ||
        !CheckResult(*this, m_strSdBinEncPath, tr("SDbin:"), failTitle,
                     tr("Failed! Encrypted sd.bin not exit")))
      return;
    if (!Replace(*this, m_strBootloaderEncPath, m_strBootloaderPath, tr("Rename encrypt files")))
      return;
    if (!PlaceSecureBootSet(*this)) return;
  }

  if (m_bEncryptDtb) {
    // The log line of dtb.img / _qvl_dtb ends with a blank, that of dt.img not.
    QString input, output, suffix;
    if (wf::IsFile(m_strDtbPath)) {
      input = m_strDtbPath;
      output = m_strDtbPath + QStringLiteral(".encrypt");
      suffix = QStringLiteral(" ");
    } else if (wf::IsFile(m_strDtImgPath)) {
      input = m_strDtImgPath;
      output = m_strDtImgPath + QStringLiteral(".encrypt");
    }
    if (!input.isEmpty() && !RunEngine(*this, ctx, QStringLiteral("binsig"), input, output, false,
                                       suffix, tr("Encrypt DTB"), tr("Encrypt failed!")))
      return;
  }

  if (wf::IsFile(m_strKernelPath) &&
      !SecureBootImage(*this, ctx, m_strKernelPath, m_strKernelEncPath, tr("Encrypt kernel"),
                       tr("EncryptedBoot:")))
    return;
  if (wf::IsFile(m_strRecoveryPath) &&
      !SecureBootImage(*this, ctx, m_strRecoveryPath, m_strRecoveryEncPath, tr("Encrypt recovery"),
                       tr("EncryptedRecovery:")))
    return;

  if (bBurning) {
    // The USB companion carries the whole secured bootloader.
    const QString copy = work + QStringLiteral("/UBOOT_ENC2.USB");
    QFile::remove(copy);
    if (!QFile::copy(m_strBootloaderPath, copy)) {
      seams::Critical(this, tr("Copy new file"), tr("Start Copy process failed!"));
      return;
    }
    if (!Replace(*this, copy, m_strTplEncPath, tr("Rename  files"))) return;
    if (m_bAvbImage && !wf::ResignAvb(*this, QStringLiteral("img"), work, m_strAvbKeyPath)) return;
    const QString imageCfg = work + QStringLiteral("/image.cfg");
    const QString packTitle = tr("Pack Quarvel Burning image");
    if (!wf::IsFile(imageCfg)) {
      seams::Critical(this, packTitle, tr("image.cfg not exists!"));
      return;
    }
    const QString logLine = QStringLiteral("CMD: %1 -r %2 %3 %4")
                                .arg(m_strImagePackTool, imageCfg, work, m_strOutImagePath);
    if (ExcToolWithWaiting(ctx.proc(), ctx.waiting(), m_strImagePackTool,
                           {QStringLiteral("-r"), imageCfg, work, m_strOutImagePath}, logLine,
                           QProcess::StandardOutput, packTitle, tr("Pack failed!")) != 0)
      return;
    if (!wf::IsFile(m_strOutImagePath)) {
      seams::Critical(this, packTitle, tr("Pack failed!"));
      return;
    }
  } else {
    if (m_bEncryptDtb) {
      if (wf::IsFile(m_strDtbPath)) {
        if (!Replace(*this, m_strDtbPath + QStringLiteral(".encrypt"), m_strDtbPath,
                     tr("Rename encrypt Dtb")))
          return;
      } else if (wf::IsFile(m_strDtImgPath)) {
        if (!Replace(*this, m_strDtImgPath + QStringLiteral(".encrypt"), m_strDtImgPath,
                     tr("Rename encrypt Dtb")))
          return;
      }
      AppendLog(tr("Rename DTB"));
    }
    if (m_bAvbSign && !wf::ResignAvb(*this, QStringLiteral("ota"), work, m_strAvbKeyPath)) return;

    const QString zipTitle = tr("Pack Android OTA package zip");
    const bool bBootloader = wf::IsFile(m_strBootloaderPath);
    QStringList files;
    for (const QString& path : {m_strBootloaderPath, m_strKernelPath, m_strRecoveryPath,
                                wf::IsFile(m_strDtbPath) ? m_strDtbPath : m_strDtImgPath,
                                m_strVbmetaPath}) {
      if (wf::IsFile(path)) files << path;
    }
    // 7-Zip given no file to update would add its working folder instead,
    // keystamp's key folder included, to a package that then gets signed.
    if (files.isEmpty()) {
      ui.outMsgEdit->setTextColor(Qt::red);
      AppendLog(tr("No image to update in the OTA package"));
      ui.outMsgEdit->setTextColor(Qt::black);
      seams::Critical(this, zipTitle, tr("Pack failed!"));
      return;
    }
    if (wf::CopyWithWaiting(this, ctx.waiting(), m_strImagePath, m_strOutZipPath) != 0) {
      seams::Critical(this, zipTitle, tr("Copy OTA failed!"));
      return;
    }
    if (bBootloader) {
      if (!Replace(*this, m_strBl2EncPath, work + QStringLiteral("/DDR_ENC.USB"),
                   tr("Rename encrypt files")) ||
          !Replace(*this, m_strTplEncPath, work + QStringLiteral("/UBOOT_ENC.USB"),
                   tr("Rename encrypt files")) ||
          !Replace(*this, m_strSdBinEncPath, work + QStringLiteral("/qvl_sdc_burn.UBOOT.ENC"),
                   tr("Rename encrypt files")))
        return;
    }
    QString logLine = QStringLiteral("CMD: %1 u %2 -y -ssc ").arg(m_str7zTool, m_strOutZipPath);
    for (const QString& f : files) logLine += f + QLatin1Char(' ');
    const QStringList args =
        QStringList{QStringLiteral("u"), m_strOutZipPath, QStringLiteral("-y"),
                    QStringLiteral("-ssc")} +
        files;
    if (ExcToolWithWaiting(ctx.proc(), ctx.waiting(), m_str7zTool, args, logLine,
                           QProcess::StandardOutput, zipTitle, tr("Pack failed!")) != 0)
      return;
    if (!wf::IsFile(m_strOutZipPath)) {
      seams::Critical(this, zipTitle, tr("Pack failed!"));
      return;
    }
    if (!ui.checkBox_DisEnableSign->isChecked()) {
      const QString signTitle = tr("Sign Android OTA package zip");
      if (ExcJavaWithWaiting(ctx.proc(), ctx.waiting(), m_strSignApkJar,
                             {QStringLiteral("-w"), m_strOtaPemPath, m_strOtaPk8Path,
                              m_strOutZipPath, m_strOutSignedZipPath},
                             signTitle, tr("Sign failed!")) != 0)
        return;
      if (!wf::IsFile(m_strOutSignedZipPath)) {
        seams::Critical(this, signTitle, tr("Sign failed!"));
        return;
      }
      QFile::remove(m_strOutZipPath);
    }
  }

  seams::Information(this, title, tr("Success!"));
  if (!m_strWorkPath.isEmpty()) RemoveDirTree(m_strWorkPath);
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

void Keystamp_RDN::Checked_Dtb() {
  m_bEncryptDtb = ui.checkBox_Dtb->isChecked();
  if (m_bEncryptDtb) {
    m_strDtbEncPath = m_strDtbPath + QStringLiteral(".encrypt");
    if (!m_strDtImgPath.isEmpty()) m_strDtImgEncPath = m_strDtImgPath + QStringLiteral(".encrypt");
  }
}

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
