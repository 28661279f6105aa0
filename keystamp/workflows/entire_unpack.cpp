// Whole-image page, first half: choosing the burning image or OTA package,
// its work folder beside it, and the unpack that locates the partitions and
// probes their AVB state.
#include <QDir>
#include <QFileInfo>

#include "avb_probe.h"
#include "dialog_seams.h"
#include "entire_page.h"
#include "keystamp_rdn.h"
#include "page_host.h"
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

namespace {

// The page's buttons and members for the image type of the chosen filter.
void SetImageType(Keystamp_RDN& w, int nType) {
  w.m_nImageType = nType;
  const bool bOta = nType == wf::kOtaPackage;
  w.ui.inEntirePk8PathBtn->setEnabled(bOta);
  w.ui.inEntirePemPathBtn->setEnabled(bOta);
  if (bOta) {
    w.m_strOutImagePath.clear();
  } else {
    w.m_strOtaPk8Path.clear();
    w.m_strOtaPemPath.clear();
    w.ui.inEntirePk8Path->clear();
    w.ui.inEntirePemPath->clear();
    w.m_strOutSignedZipPath.clear();
  }
  w.ui.enEntireBtn->setEnabled(false);
  w.ui.outEntireImagePathBtn->setEnabled(false);
  if (bOta) w.ui.enEntireBtn->setText(Keystamp_RDN::tr("Sign"));
  w.ui.label_Zip->setEnabled(bOta);
  w.ui.checkBox_Dtb->setEnabled(bOta);
  w.m_bAvbSign = false;
}

// A file the unpack must find: its label and path in the log, or the box
// "bootloader file not exists!" and the like and the work folder removed.
bool RequireUnpacked(Keystamp_RDN& w, const QString& path, const QString& label,
                     const QString& missing) {
  if (!wf::IsFile(path)) {
    seams::Critical(&w, Keystamp_RDN::tr("Unpack Quarvel Burning image"), missing);
    Keystamp_RDN::RemoveDirTree(w.m_strWorkPath);
    return false;
  }
  w.AppendLog(label);
  w.AppendLog(path);
  return true;
}

// An optional file of the unpack: its label and path, or the line that says
// it is not there.
bool LogUnpacked(Keystamp_RDN& w, bool bFound, const QString& label, const QString& path,
                 const QString& missing) {
  if (bFound) {
    w.AppendLog(label);
    w.AppendLog(path);
  } else if (!missing.isEmpty()) {
    w.AppendLog(missing);
  }
  return bFound;
}

bool UnpackBurningImage(Keystamp_RDN& w, wf::PageHost& host) {
  const QString work = w.m_strWorkPath;
  if (host.Run(wf::cmd::PackerUnpackImage(host.Tools(), w.m_strImagePath, work),
               Keystamp_RDN::tr("Unpack Quarvel Burning image"),
               Keystamp_RDN::tr("Unpack failed!")) != 0) {
    Keystamp_RDN::RemoveDirTree(work);
    return false;
  }
  wf::DeriveWorkFolderPaths(w, true);
  if (!RequireUnpacked(w, w.m_strBootloaderPath, Keystamp_RDN::tr("bootloader:"),
                       Keystamp_RDN::tr("bootloader file not exists!")) ||
      !RequireUnpacked(w, w.m_strKernelPath, Keystamp_RDN::tr("boot:"),
                       Keystamp_RDN::tr("kernel file not exists!")))
    return false;
  LogUnpacked(w, wf::IsFile(w.m_strRecoveryPath), Keystamp_RDN::tr("recovery:"),
              w.m_strRecoveryPath,
              Keystamp_RDN::tr("recovery NOT existed, so not need encrypt it"));
  LogUnpacked(w, w.m_bEncryptDtb, Keystamp_RDN::tr("_qvl_dtb:"), w.m_strDtbPath,
              Keystamp_RDN::tr("_qvl_dtb NOT existed, so not need encrypt it"));
  wf::DeriveOutputPaths(w);
  w.m_bAvbImage = LogUnpacked(w, wf::IsFile(w.m_strVbmetaPath), Keystamp_RDN::tr("vbmeta:"),
                              w.m_strVbmetaPath, QString());
  if (!w.m_bAvbImage) return true;
  switch (wf::ProbeAvb(host, QStringLiteral("img"), work)) {
    case wf::AvbProbe::kFooters:
      w.ui.AvbKeyPathBtn->setEnabled(true);
      w.m_bAvbSign = true;
      return true;
    case wf::AvbProbe::kNoFooters:
      w.m_bAvbImage = false;
      return true;
    case wf::AvbProbe::kFailed:
      break;
  }
  return false;
}

// OTA package: only the images at the package root are taken out.
bool UnpackOtaPackage(Keystamp_RDN& w, wf::PageHost& host) {
  const wf::ToolStep extract =
      wf::cmd::SevenZipExtractImages(host.Tools(), w.m_strImagePath, w.m_strWorkPath);
  // The command line stands twice in the log: once for the page, once for the step.
  w.AppendLog(extract.logLine);
  if (host.Run(extract, Keystamp_RDN::tr("7z.exe zip"), Keystamp_RDN::tr("Failed!")) != 0)
    return false;
  wf::DeriveWorkFolderPaths(w, true);
  const auto logFound = [&w](const QString& label, const QString& path, const QString& missing) {
    return LogUnpacked(w, wf::IsFile(path), label, path, missing);
  };
  logFound(Keystamp_RDN::tr("bootloader:"), w.m_strBootloaderPath,
           Keystamp_RDN::tr("bootloader.img not exsit"));
  const bool bBoot = logFound(Keystamp_RDN::tr("boot:"), w.m_strKernelPath,
                              Keystamp_RDN::tr("boot.img not exsit"));
  const bool bRecovery = logFound(Keystamp_RDN::tr("recovery:"), w.m_strRecoveryPath,
                                  Keystamp_RDN::tr("recovery.img not exsit,not need encrypt!"));
  bool bDtb = logFound(Keystamp_RDN::tr("dtb:"), w.m_strDtbPath, QString());
  if (!bDtb)
    bDtb = logFound(Keystamp_RDN::tr("dtb:"), w.m_strDtImgPath,
                    Keystamp_RDN::tr("dt.img not exsit,not need encrypt!"));
  w.m_bAvbImage = logFound(Keystamp_RDN::tr("vbmeta:"), w.m_strVbmetaPath, QString());
  w.m_bAvbSign = bBoot && bRecovery && w.m_bAvbImage && bDtb;
  if (w.m_bAvbSign) {
    switch (wf::ProbeAvb(host, QStringLiteral("ota"), w.m_strWorkPath)) {
      case wf::AvbProbe::kFooters:
        w.ui.AvbKeyPathBtn->setEnabled(true);
        break;
      case wf::AvbProbe::kNoFooters:
        w.m_bAvbSign = false;
        break;
      case wf::AvbProbe::kFailed:
        return false;
    }
  }
  wf::DeriveOutputPaths(w);
  return true;
}

}  // namespace

void Keystamp_RDN::InputImagePath() {
  SetTimeStamp(wf::TimeStampNow());

  const QString strImageFilter = tr("Quarvel burnning image (*.img)");
  const QString strOtaFilter = tr("Quarvel OTA package (*.zip)");
  const QString filters =
      wf::JavaEnvOk() ? strImageFilter + QStringLiteral(";;") + strOtaFilter : strImageFilter;
  const QStringList history = seams::FileDialogHistory();
  const QString startDir = history.isEmpty() ? QStringLiteral("./") : history.first();
  const wf::PackageChoice choice =
      wf::AskPackage(this, tr("Input unencrypted package"), startDir, filters);
  if (choice.file.isEmpty()) return;
  // A refused choice changes nothing: the page keeps the image it shows, and
  // its work folder.
  const QString refusal = InputRefusal(choice.file);
  if (!refusal.isEmpty()) {
    seams::Critical(this, tr("Input unencrypted package"), refusal);
    return;
  }

  // The same file again forgets its work folder, so the next Encrypt unpacks
  // it afresh instead of running on what the folder held.
  if (!m_strWorkPath.isEmpty()) RemoveDirTree(m_strWorkPath);
  m_strWorkPath.clear();
  if (choice.file == m_strImagePath) return;
  m_strImagePath = choice.file;
  if (choice.filter == strImageFilter)
    SetImageType(*this, wf::kBurningImage);
  else if (choice.filter == strOtaFilter)
    SetImageType(*this, wf::kOtaPackage);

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
  const bool bOtaPair = m_nImageType == wf::kBurningImage ||
                        (!m_strOtaPemPath.isEmpty() && !m_strOtaPk8Path.isEmpty());
  wf::SetEntireReady(*this, !m_strEntireUserKeyPath.isEmpty() && bOtaPair);
}

namespace wf {

bool UnpackInput(Keystamp_RDN& w) {
  w.m_bAvbImage = false;
  SetWorkFolderFresh(w, false);
  StepContext ctx(&w, Keystamp_RDN::tr("Unpack image"));
  WindowHost host(w, ctx);
  if (!(w.m_nImageType == kBurningImage ? UnpackBurningImage(w, host) : UnpackOtaPackage(w, host)))
    return false;
  SetWorkFolderFresh(w, true);
  return true;
}

}  // namespace wf

bool Keystamp_RDN::EntireUnpack() { return wf::UnpackInput(*this); }
