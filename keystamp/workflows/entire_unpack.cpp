// Whole-image page, first half: choosing the burning image or OTA package,
// its work folder beside it, and the unpack that locates the partitions and
// probes their AVB state.
#include <QDir>
#include <QFileInfo>

#include "avb_probe.h"
#include "dialog_seams.h"
#include "direct_step.h"
#include "entire_page.h"
#include "keystamp_rdn.h"
#include "package_listing.h"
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
  const QString stem =
      w.m_strImageDir + w.m_strImageBaseName + QLatin1Char('.') + w.m_entireWorkFolder.stamp;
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
  // Never a folder or link that is there already: it may be anyone's.
  if (!MakePageWorkFolder(w.m_entireWorkFolder, inputDir)) {
    seams::Critical(&w, Keystamp_RDN::tr("Create work path failed!"),
                    Keystamp_RDN::tr("Failed! "));
    return false;
  }
  w.m_strWorkPath = w.m_entireWorkFolder.path;
  return true;
}

void SetWorkFolderFresh(Keystamp_RDN& w, bool bFresh) {
  w.m_entireWorkFolder.bUnpacked = bFresh && w.m_entireWorkFolder.path == w.m_strWorkPath;
}

bool IsWorkFolderFresh(const Keystamp_RDN& w) {
  const PageWorkFolder& f = w.m_entireWorkFolder;
  return !w.m_strWorkPath.isEmpty() && f.bUnpacked && f.path == w.m_strWorkPath && f.IsIntact();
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
    wf::RemovePageWorkFolder(w.m_entireWorkFolder);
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

// An entry under the name that is not a regular file: a link (also one to
// a regular file, or a dangling one), a folder, a device. The page would
// read through it, or skip it and leave what it names unsecured.
bool IsNonRegularEntry(const QFileInfo& info) {
  return info.isSymLink() || (info.exists() && !info.isFile());
}

// The partitions a run secures or re-signs, by the names the unpack gives
// them; each must be a regular file. Empty when all are, else the box text.
QString NonRegularPartition(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (IsNonRegularEntry(info))
      return Keystamp_RDN::tr("%1 is not a regular file!").arg(info.fileName());
  }
  return QString();
}

// The partition files of a burning image that the run secures or
// re-signs: any whose name starts as the unpack looks them up (the
// bootloader's with "boot").
QStringList SecuredPartitionEntries(const QString& work) {
  static const char* const kKinds[] = {"boot", "recovery", "_qvl_dtb", "vbmeta"};
  QStringList paths;
  const QFileInfoList entries =
      QDir(work).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                   QDir::NoDotAndDotDot,
                               QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& e : entries) {
    if (e.suffix().compare(QLatin1String("PARTITION"), Qt::CaseInsensitive) != 0) continue;
    for (const char* kind : kKinds) {
      if (e.baseName().startsWith(QLatin1String(kind), Qt::CaseInsensitive)) {
        paths << e.absoluteFilePath();
        break;
      }
    }
  }
  return paths;
}

// An A/B image holds each of these partitions once per slot; the page
// secures one partition of a kind, so the other slot would boot unsecured.
QStringList AbSlotPartitions(const QStringList& paths) {
  static const char* const kKinds[] = {"bootloader", "boot", "recovery", "_qvl_dtb", "vbmeta"};
  QStringList found;
  for (const QString& path : paths) {
    const QString base = QFileInfo(path).baseName();
    for (const char* kind : kKinds) {
      for (const char* slot : {"_a", "_b"}) {
        if (base.compare(QLatin1String(kind) + QLatin1String(slot), Qt::CaseInsensitive) == 0)
          found << QFileInfo(path).fileName();
      }
    }
  }
  return found;
}

// The unpacked burning image is one the page can secure whole: no A/B
// slots, and every partition it secures a regular file. Otherwise the box
// and the work folder removed, as for the other unpack failures.
bool CheckBurningPartitions(Keystamp_RDN& w) {
  const QStringList entries = SecuredPartitionEntries(w.m_strWorkPath);
  const QStringList abSlots = AbSlotPartitions(entries);
  const QString problem =
      abSlots.isEmpty()
          ? NonRegularPartition(entries)
          : Keystamp_RDN::tr("A/B images are not supported: every slot must be secured (%1)!")
                .arg(abSlots.join(QStringLiteral(", ")));
  if (problem.isEmpty()) return true;
  keys::AppendRedLog(&w, problem);
  seams::Critical(&w, Keystamp_RDN::tr("Unpack Quarvel Burning image"), problem);
  Keystamp_RDN::RemoveDirTree(w.m_strWorkPath);
  return false;
}

bool UnpackBurningImage(Keystamp_RDN& w, wf::PageHost& host) {
  const QString work = w.m_strWorkPath;
  if (host.Run(wf::cmd::PackerUnpackImage(host.Tools(), w.m_strImagePath, work),
               Keystamp_RDN::tr("Unpack Quarvel Burning image"),
               Keystamp_RDN::tr("Unpack failed!")) != 0) {
    wf::RemovePageWorkFolder(w.m_entireWorkFolder);
    return false;
  }
  if (!CheckBurningPartitions(w)) return false;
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

// OTA package: only the images at the package root are taken out. 7-Zip
// takes every name literally (a "?" in a folder name is a "?"), so the
// package is listed first and its root images are then named one by one.
bool UnpackOtaPackage(Keystamp_RDN& w, wf::PageHost& host) {
  QByteArray listing;
  if (host.Run(wf::cmd::SevenZipList(host.Tools(), w.m_strImagePath, &listing),
               Keystamp_RDN::tr("7z.exe zip"), Keystamp_RDN::tr("Failed!")) != 0)
    return false;
  const QStringList images = wf::RootImages(wf::ParsePackageListing(listing));
  if (!images.isEmpty()) {
    const wf::ToolStep extract = wf::cmd::SevenZipExtractImages(
        host.Tools(), w.m_strImagePath, w.m_strWorkPath, images);
    // The command line stands twice in the log: once for the page, once for the step.
    w.AppendLog(extract.logLine);
    if (host.Run(extract, Keystamp_RDN::tr("7z.exe zip"), Keystamp_RDN::tr("Failed!")) != 0)
      return false;
  }
  // An entry of the package that is a link or a folder under an image's
  // name would be skipped as missing, and the package then signed with
  // that image unsecured.
  QStringList secured;
  for (const char* name :
       {"/bootloader.img", "/boot.img", "/recovery.img", "/dtb.img", "/dt.img", "/vbmeta.img"})
    secured << w.m_strWorkPath + QLatin1String(name);
  const QString problem = NonRegularPartition(secured);
  if (!problem.isEmpty()) {
    keys::AppendRedLog(&w, problem);
    seams::Critical(&w, Keystamp_RDN::tr("Unpack Android OTA package"), problem);
    return false;
  }
  wf::DeriveWorkFolderPaths(w, true);
  const auto logFound = [&w](const QString& label, const QString& path, const QString& missing) {
    return LogUnpacked(w, wf::IsFile(path), label, path, missing);
  };
  logFound(Keystamp_RDN::tr("bootloader:"), w.m_strBootloaderPath,
           Keystamp_RDN::tr("bootloader.img not exsit"));
  logFound(Keystamp_RDN::tr("boot:"), w.m_strKernelPath, Keystamp_RDN::tr("boot.img not exsit"));
  logFound(Keystamp_RDN::tr("recovery:"), w.m_strRecoveryPath,
           Keystamp_RDN::tr("recovery.img not exsit,not need encrypt!"));
  if (!logFound(Keystamp_RDN::tr("dtb:"), w.m_strDtbPath, QString()))
    logFound(Keystamp_RDN::tr("dtb:"), w.m_strDtImgPath,
             Keystamp_RDN::tr("dt.img not exsit,not need encrypt!"));
  w.m_bAvbImage = logFound(Keystamp_RDN::tr("vbmeta:"), w.m_strVbmetaPath, QString());
  // vbmeta holds the digests of the images it covers: once the kernel is
  // secured it no longer matches, whichever other images the package has.
  // So the probe decides whenever vbmeta is there.
  w.m_bAvbSign = w.m_bAvbImage;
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
  // it afresh instead of running on what the folder held. Only the folder
  // the page made goes, never what was put at its name since.
  wf::RemovePageWorkFolder(m_entireWorkFolder);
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

  // The stamp of this choice names the outputs and the work folder.
  m_entireWorkFolder.stamp = m_strTimeStamp;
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
