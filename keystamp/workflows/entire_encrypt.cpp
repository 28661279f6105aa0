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
bool SecureBootImage(Keystamp_RDN& w, wf::StepContext& ctx, const QString& input,
                     const QString& output, const QString& failTitle, const QString& label) {
  const QString failText = Keystamp_RDN::tr("Encrypt failed!");
  return RunEngine(w, ctx, QStringLiteral("imgsig"), input, output, false, QString(), failTitle,
                   failText) &&
         CheckResult(w, output, label, failTitle, failText) &&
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

  // Every Encrypt starts from the input as chosen: the work folder is used
  // as it stands only while it holds what the unpack left. A folder that an
  // earlier Encrypt changed and left behind when it failed (its bootloader
  // may be secured already), one whose unpack failed, one that a success
  // removed, or one forgotten when the same input was chosen again: the
  // input is unpacked afresh.
  if (!wf::IsWorkFolderFresh(*this)) {
    if (m_strWorkPath.isEmpty()) {
      const QFileInfo info(m_strImagePath);
      m_strImageBaseName = info.completeBaseName();
      m_strImageDir = info.absolutePath() + QLatin1Char('/');
      m_strWorkPath = m_strImageDir + m_strTimeStamp;
    } else {
      RemoveDirTree(m_strWorkPath);
      if (QFileInfo::exists(m_strWorkPath)) {
        keys::AppendRedLog(this, tr("Cannot remove the old work folder %1").arg(m_strWorkPath));
        seams::Critical(this, tr("Create work path failed!"), tr("Failed! "));
        return;
      }
    }
    if (!wf::MakeWorkFolder(*this)) return;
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
  // From here on the folder's files change: the next Encrypt unpacks afresh.
  wf::SetWorkFolderFresh(*this, false);
  // The outputs beside the input, put in place together at the end.
  QList<Output> outputs;
  bool bSecuredBootloader = false;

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
    bSecuredBootloader = true;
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
    const QString image = Staged(*this, m_strOutImagePath);
    if (wf::RunStep(*this, ctx.proc(), ctx.waiting(),
                    wf::cmd::PackerRepack(wf::ToolsOf(*this), imageCfg, work, image), packTitle,
                    tr("Pack failed!")) != 0)
      return;
    if (!wf::IsFile(image)) {
      seams::Critical(this, packTitle, tr("Pack failed!"));
      return;
    }
    outputs << Output{image, m_strOutImagePath, packTitle, tr("Pack failed!")};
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
    // The copy is built in the work folder; like a copy onto it, the run
    // refuses to go on when an unsigned package of that name is there.
    const QString zip = Staged(*this, m_strOutZipPath);
    const QFileInfo earlierZip(m_strOutZipPath);
    if (earlierZip.exists() || earlierZip.isSymLink() ||
        wf::CopyWithWaiting(this, ctx.waiting(), m_strImagePath, zip) != 0) {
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
    if (wf::RunStep(*this, ctx.proc(), ctx.waiting(),
                    wf::cmd::SevenZipUpdateFiles(wf::ToolsOf(*this), zip, files), zipTitle,
                    tr("Pack failed!")) != 0)
      return;
    if (!wf::IsFile(zip)) {
      seams::Critical(this, zipTitle, tr("Pack failed!"));
      return;
    }
    if (ui.checkBox_DisEnableSign->isChecked()) {
      outputs << Output{zip, m_strOutZipPath, zipTitle, tr("Pack failed!")};
    } else {
      const QString signTitle = tr("Sign Android OTA package zip");
      const QString signedZip = Staged(*this, m_strOutSignedZipPath);
      if (wf::RunStep(*this, ctx.proc(), ctx.waiting(),
                      wf::cmd::SignApk(wf::ToolsOf(*this), m_strOtaPemPath, m_strOtaPk8Path, zip,
                                       signedZip),
                      signTitle, tr("Sign failed!")) != 0)
        return;
      if (!wf::IsFile(signedZip)) {
        seams::Critical(this, signTitle, tr("Sign failed!"));
        return;
      }
      QFile::remove(zip);
      outputs << Output{signedZip, m_strOutSignedZipPath, signTitle, tr("Sign failed!")};
    }
  }

  // The efuse pattern goes in last, after the image it belongs to.
  if (bSecuredBootloader)
    outputs << Output{m_strEfusePath, m_strSecureBootSetPath, tr("Copy efuse"), tr("Failed!")};
  if (!PlaceOutputs(*this, outputs)) return;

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
