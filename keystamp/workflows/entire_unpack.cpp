// Whole-image page, first half: choosing the burning image or OTA package,
// its work folder beside it, and the unpack that locates the partitions and
// probes their AVB state.
#include <QDir>
#include <QFileInfo>

#include "avb_probe.h"
#include "dialog_seams.h"
#include "entire_page.h"
#include "keystamp_rdn.h"
#include "tool_commands.h"
#include "workflow_support.h"

namespace wf {

void DeriveWorkFolderPaths(Keystamp_RDN& w, bool bSetDtbFlag) {
  const QString work = w.m_strWorkPath;
  const bool bBurning = w.m_nImageType == kBurningImage;
  const QString bootloaderName =
      bBurning ? QStringLiteral("/bootloader.PARTITION") : QStringLiteral("/bootloader.img");
  w.m_strBootloaderPath = work + bootloaderName;
  w.m_strBootloaderEncPath = w.m_strBootloaderPath + QStringLiteral(".encrypt");
  w.m_strBl2EncPath = w.m_strBootloaderEncPath + QStringLiteral(".usb.bl2");
  w.m_strTplEncPath = w.m_strBootloaderEncPath + QStringLiteral(".usb.tpl");
  w.m_strSdBinEncPath = w.m_strBootloaderEncPath + QStringLiteral(".sd.bin");
  w.m_strEfusePath = w.m_strBootloaderEncPath + QStringLiteral(".efuse");

  if (bBurning) {
    w.m_strKernelPath = Keystamp_RDN::FindPartitionFile(work, QStringLiteral("boot"));
    w.m_strRecoveryPath = Keystamp_RDN::FindPartitionFile(work, QStringLiteral("recovery"));
    w.m_strDtbPath = work + QStringLiteral("/_qvl_dtb.PARTITION");
    w.m_strDtImgPath.clear();
    w.m_strVbmetaPath = work + QStringLiteral("/vbmeta.PARTITION");
    if (bSetDtbFlag) w.m_bEncryptDtb = IsFile(w.m_strDtbPath);
  } else {
    w.m_strKernelPath = work + QStringLiteral("/boot.img");
    w.m_strRecoveryPath = work + QStringLiteral("/recovery.img");
    w.m_strDtbPath = work + QStringLiteral("/dtb.img");
    w.m_strDtImgPath = IsFile(w.m_strDtbPath) ? QString() : work + QStringLiteral("/dt.img");
    w.m_strVbmetaPath = work + QStringLiteral("/vbmeta.img");
    if (bSetDtbFlag) {
      w.m_bEncryptDtb = (IsFile(w.m_strDtbPath) || IsFile(w.m_strDtImgPath)) &&
                        w.ui.checkBox_Dtb->isChecked();
    }
  }
  w.m_strKernelEncPath =
      w.m_strKernelPath.isEmpty() ? QString() : w.m_strKernelPath + QStringLiteral(".encrypt");
  w.m_strRecoveryEncPath =
      IsFile(w.m_strRecoveryPath) ? w.m_strRecoveryPath + QStringLiteral(".encrypt") : QString();
  w.m_strDtbEncPath = w.m_bEncryptDtb ? w.m_strDtbPath + QStringLiteral(".encrypt") : QString();
  w.m_strDtImgEncPath = (!bBurning && w.m_bEncryptDtb && !w.m_strDtImgPath.isEmpty())
                            ? w.m_strDtImgPath + QStringLiteral(".encrypt")
                            : QString();
  w.m_strSecureBootSetPath = w.m_strImageDir + QStringLiteral("SECURE_BOOT_SET");
}

void DeriveOutputPaths(Keystamp_RDN& w) {
  const QString stem = w.m_strImageDir + w.m_strImageBaseName + QLatin1Char('.') + w.m_strTimeStamp;
  if (w.m_nImageType == kBurningImage) {
    w.m_strOutImagePath = stem + QStringLiteral(".secureboot.img");
  } else {
    w.m_strOutZipPath = stem + QStringLiteral(".secureboot.zip");
    w.m_strOutSignedZipPath = stem + QStringLiteral(".secureboot.signed.zip");
  }
  w.m_strSecureBootSetPath = w.m_strImageDir + QStringLiteral("SECURE_BOOT_SET");
}

void SetEntireReady(Keystamp_RDN& w, bool bReady, bool bEnableEncrypt) {
  if (!bReady) {
    w.ui.enEntireBtn->setEnabled(false);
    w.ui.outEntireImagePathBtn->setEnabled(false);
    return;
  }
  if (bEnableEncrypt) w.ui.enEntireBtn->setEnabled(true);
  w.ui.outEntireImagePathBtn->setEnabled(true);
  w.ui.outEntireImagePath->setText(w.m_nImageType == kBurningImage ? w.m_strOutImagePath
                                                                   : w.m_strOutSignedZipPath);
}

bool MakeWorkFolder(Keystamp_RDN& w) {
  // A typed name in folders that do not exist is a mistake: the folders are
  // not made for it (they would stay behind when the unpack fails).
  const QString inputDir = QDir::cleanPath(w.m_strImageDir);
  if (!QFileInfo(inputDir).isDir()) {
    seams::Critical(&w, Keystamp_RDN::tr("Input unencrypted package"),
                    Keystamp_RDN::tr("Input folder %1 not exists!")
                        .arg(QDir::toNativeSeparators(inputDir)));
    return false;
  }
  if (QFileInfo(w.m_strWorkPath).isDir()) return true;
  if (!QDir().mkdir(w.m_strWorkPath)) {
    seams::Critical(&w, Keystamp_RDN::tr("Create work path failed!"),
                    Keystamp_RDN::tr("Failed! "));
    return false;
  }
  return true;
}

void SetWorkFolderFresh(Keystamp_RDN& w, bool bFresh) {
  w.m_strFreshWorkPath = bFresh ? w.m_strWorkPath : QString();
}

bool IsWorkFolderFresh(const Keystamp_RDN& w) {
  return !w.m_strWorkPath.isEmpty() && w.m_strFreshWorkPath == w.m_strWorkPath &&
         QFileInfo(w.m_strWorkPath).isDir();
}

}  // namespace wf

void Keystamp_RDN::InputImagePath() {
  m_strTimeStamp = wf::TimeStampNow();

  const QString strImageFilter = tr("Quarvel burnning image (*.img)");
  const QString strOtaFilter = tr("Quarvel OTA package (*.zip)");
  const QString filters =
      wf::JavaEnvOk() ? strImageFilter + QStringLiteral(";;") + strOtaFilter : strImageFilter;
  const QStringList history = seams::FileDialogHistory();
  const QString startDir = history.isEmpty() ? QStringLiteral("./") : history.first();
  const wf::PackageChoice choice =
      wf::AskPackage(this, tr("Input unencrypted package"), startDir, filters);
  if (choice.file.isEmpty()) return;

  // The same file again forgets its work folder, so the next Encrypt unpacks
  // it afresh instead of running on what the folder held.
  if (choice.file == m_strImagePath) {
    if (!m_strWorkPath.isEmpty()) RemoveDirTree(m_strWorkPath);
    m_strWorkPath.clear();
    return;
  }
  if (!m_strWorkPath.isEmpty()) RemoveDirTree(m_strWorkPath);
  m_strWorkPath.clear();
  m_strImagePath = choice.file;
  if (!IsEnglishPath(m_strImagePath)) {
    seams::Critical(this, tr("Input unencrypted package"), tr("Do not use non-english file path!"));
    return;
  }

  if (choice.filter == strImageFilter) {
    m_nImageType = wf::kBurningImage;
    ui.inEntirePk8PathBtn->setEnabled(false);
    ui.inEntirePemPathBtn->setEnabled(false);
    m_strOtaPk8Path.clear();
    m_strOtaPemPath.clear();
    ui.inEntirePk8Path->clear();
    ui.inEntirePemPath->clear();
    m_strOutSignedZipPath.clear();
    ui.enEntireBtn->setEnabled(false);
    ui.outEntireImagePathBtn->setEnabled(false);
    ui.label_Zip->setEnabled(false);
    ui.checkBox_Dtb->setEnabled(false);
    m_bAvbSign = false;
  } else if (choice.filter == strOtaFilter) {
    m_nImageType = wf::kOtaPackage;
    ui.inEntirePk8PathBtn->setEnabled(true);
    ui.inEntirePemPathBtn->setEnabled(true);
    m_strOutImagePath.clear();
    ui.enEntireBtn->setEnabled(false);
    ui.outEntireImagePathBtn->setEnabled(false);
    ui.enEntireBtn->setText(tr("Sign"));
    ui.label_Zip->setEnabled(true);
    ui.checkBox_Dtb->setEnabled(true);
    m_bAvbSign = false;
  }

  const QFileInfo info(m_strImagePath);
  m_strImageBaseName = info.completeBaseName();
  m_strImageDir = info.absolutePath() + QLatin1Char('/');
  seams::SetFileDialogHistory({m_strImageDir});

  m_strWorkPath = m_strImageDir + m_strTimeStamp;
  if (!wf::MakeWorkFolder(*this)) {
    m_strWorkPath.clear();
    return;
  }
  if (!EntireUnpack()) return;

  ui.inEntireImagePath->setText(m_strImagePath);
  if (m_nImageType == wf::kBurningImage) {
    wf::SetEntireReady(*this, !m_strEntireUserKeyPath.isEmpty());
  } else {
    wf::SetEntireReady(*this, !m_strEntireUserKeyPath.isEmpty() && !m_strOtaPemPath.isEmpty() &&
                                  !m_strOtaPk8Path.isEmpty());
  }
}

bool Keystamp_RDN::EntireUnpack() {
  m_bAvbImage = false;
  wf::SetWorkFolderFresh(*this, false);
  wf::StepContext ctx(this, tr("Unpack image"));
  const QString work = m_strWorkPath;

  if (m_nImageType == wf::kBurningImage) {
    const int code = wf::RunStep(*this, ctx.proc(), ctx.waiting(),
                                 wf::cmd::PackerUnpackImage(wf::ToolsOf(*this), m_strImagePath, work),
                                 tr("Unpack Quarvel Burning image"), tr("Unpack failed!"));
    if (code != 0) {
      RemoveDirTree(work);
      return false;
    }
    wf::DeriveWorkFolderPaths(*this, true);
    if (!wf::IsFile(m_strBootloaderPath)) {
      seams::Critical(this, tr("Unpack Quarvel Burning image"), tr("bootloader file not exists!"));
      RemoveDirTree(work);
      return false;
    }
    AppendLog(tr("bootloader:"));
    AppendLog(m_strBootloaderPath);
    if (!wf::IsFile(m_strKernelPath)) {
      seams::Critical(this, tr("Unpack Quarvel Burning image"), tr("kernel file not exists!"));
      RemoveDirTree(work);
      return false;
    }
    AppendLog(tr("boot:"));
    AppendLog(m_strKernelPath);
    if (wf::IsFile(m_strRecoveryPath)) {
      AppendLog(tr("recovery:"));
      AppendLog(m_strRecoveryPath);
    } else {
      AppendLog(tr("recovery NOT existed, so not need encrypt it"));
    }
    if (m_bEncryptDtb) {
      AppendLog(tr("_qvl_dtb:"));
      AppendLog(m_strDtbPath);
    } else {
      AppendLog(tr("_qvl_dtb NOT existed, so not need encrypt it"));
    }
    wf::DeriveOutputPaths(*this);
    m_bAvbImage = wf::IsFile(m_strVbmetaPath);
    if (m_bAvbImage) {
      AppendLog(tr("vbmeta:"));
      AppendLog(m_strVbmetaPath);
      switch (wf::ProbeAvb(*this, ctx, QStringLiteral("img"), work)) {
        case wf::AvbProbe::kFooters:
          ui.AvbKeyPathBtn->setEnabled(true);
          m_bAvbSign = true;
          break;
        case wf::AvbProbe::kNoFooters:
          m_bAvbImage = false;
          break;
        case wf::AvbProbe::kFailed:
          return false;
      }
    }
    wf::SetWorkFolderFresh(*this, true);
    return true;
  }

  // OTA package: only the images at the package root are taken out.
  const wf::ToolStep extract =
      wf::cmd::SevenZipExtractImages(wf::ToolsOf(*this), m_strImagePath, work);
  // The command line stands twice in the log: once for the page, once for the step.
  AppendLog(extract.logLine);
  if (wf::RunStep(*this, nullptr, nullptr, extract, tr("7z.exe zip"), tr("Failed!")) != 0)
    return false;
  wf::DeriveWorkFolderPaths(*this, true);
  const auto logFound = [this](const QString& label, const QString& path,
                               const QString& missing) {
    if (wf::IsFile(path)) {
      AppendLog(label);
      AppendLog(path);
      return true;
    }
    if (!missing.isEmpty()) AppendLog(missing);
    return false;
  };
  logFound(tr("bootloader:"), m_strBootloaderPath, tr("bootloader.img not exsit"));
  const bool bBoot = logFound(tr("boot:"), m_strKernelPath, tr("boot.img not exsit"));
  const bool bRecovery = logFound(tr("recovery:"), m_strRecoveryPath,
                                  tr("recovery.img not exsit,not need encrypt!"));
  bool bDtb = logFound(tr("dtb:"), m_strDtbPath, QString());
  if (!bDtb) bDtb = logFound(tr("dtb:"), m_strDtImgPath, tr("dt.img not exsit,not need encrypt!"));
  m_bAvbImage = logFound(tr("vbmeta:"), m_strVbmetaPath, QString());
  m_bAvbSign = bBoot && bRecovery && m_bAvbImage && bDtb;
  if (m_bAvbSign) {
    switch (wf::ProbeAvb(*this, ctx, QStringLiteral("ota"), work)) {
      case wf::AvbProbe::kFooters:
        ui.AvbKeyPathBtn->setEnabled(true);
        break;
      case wf::AvbProbe::kNoFooters:
        m_bAvbSign = false;
        break;
      case wf::AvbProbe::kFailed:
        return false;
    }
  }
  wf::DeriveOutputPaths(*this);
  wf::SetWorkFolderFresh(*this, true);
  return true;
}
