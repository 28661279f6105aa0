// Entire page, first half: choosing the burning image or OTA package, its
// work folder beside it, and the unpack that locates the partitions and
// probes their AVB state.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "avb_probe.h"
#include "entire_page.h"
#include "package_listing.h"
#include "page_host.h"
#include "path_helpers.h"
#include "tool_commands.h"
#include "workflow_support.h"

namespace wf {

namespace {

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
      return EntirePage::tr("%1 is not a regular file!").arg(info.fileName());
  }
  return QString();
}

// The partition files of a burning image that the run secures or
// re-signs: any whose name starts as the unpack looks them up (the
// bootloader's with "boot").
QStringList SecuredPartitionEntries(const QString& work) {
  static const char* const kKinds[] = {"boot", "recovery", "_qvl_dtb", "vbmeta"};
  QStringList paths;
  const QFileInfoList entries = QDir(work).entryInfoList(
      QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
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

}  // namespace

EntirePage::EntirePage(PageHost& host, const Widgets& ui) : host_(host), ui_(ui) {}

void EntirePage::DeriveWorkFolderPaths(bool bSetDtbFlag) {
  const QString work = s_.workPath;
  const bool bBurning = s_.imageType == kBurningImage;
  const QString bootloaderName =
      bBurning ? QStringLiteral("/bootloader.PARTITION") : QStringLiteral("/bootloader.img");
  s_.bootloaderPath = work + bootloaderName;
  s_.bootloaderEncPath = s_.bootloaderPath + QStringLiteral(".encrypt");
  s_.bl2EncPath = s_.bootloaderEncPath + QStringLiteral(".usb.bl2");
  s_.tplEncPath = s_.bootloaderEncPath + QStringLiteral(".usb.tpl");
  s_.sdBinEncPath = s_.bootloaderEncPath + QStringLiteral(".sd.bin");
  s_.efusePath = s_.bootloaderEncPath + QStringLiteral(".efuse");

  if (bBurning) {
    s_.kernelPath = ks::FindPartitionFile(work, QStringLiteral("boot"));
    s_.recoveryPath = ks::FindPartitionFile(work, QStringLiteral("recovery"));
    s_.dtbPath = work + QStringLiteral("/_qvl_dtb.PARTITION");
    s_.dtImgPath.clear();
    s_.vbmetaPath = work + QStringLiteral("/vbmeta.PARTITION");
    if (bSetDtbFlag) s_.bEncryptDtb = IsFile(s_.dtbPath);
  } else {
    s_.kernelPath = work + QStringLiteral("/boot.img");
    s_.recoveryPath = work + QStringLiteral("/recovery.img");
    s_.dtbPath = work + QStringLiteral("/dtb.img");
    s_.dtImgPath = IsFile(s_.dtbPath) ? QString() : work + QStringLiteral("/dt.img");
    s_.vbmetaPath = work + QStringLiteral("/vbmeta.img");
    if (bSetDtbFlag)
      s_.bEncryptDtb = (IsFile(s_.dtbPath) || IsFile(s_.dtImgPath)) && ui_.dtb->isChecked();
  }
  s_.kernelEncPath =
      s_.kernelPath.isEmpty() ? QString() : s_.kernelPath + QStringLiteral(".encrypt");
  s_.recoveryEncPath =
      IsFile(s_.recoveryPath) ? s_.recoveryPath + QStringLiteral(".encrypt") : QString();
  s_.secureBootSetPath = s_.imageDir + QStringLiteral("SECURE_BOOT_SET");
}

// The outputs beside the input: the secured image or packages named by the
// input's base name and the stamp of the page's input choice, and
// SECURE_BOOT_SET.
void EntirePage::DeriveOutputPaths() {
  const QString stem = s_.imageDir + s_.imageBaseName + QLatin1Char('.') + s_.workFolder.stamp;
  if (s_.imageType == kBurningImage) {
    s_.outImagePath = stem + QStringLiteral(".secureboot.img");
  } else {
    s_.outZipPath = stem + QStringLiteral(".secureboot.zip");
    s_.outSignedZipPath = stem + QStringLiteral(".secureboot.signed.zip");
  }
  s_.secureBootSetPath = s_.imageDir + QStringLiteral("SECURE_BOOT_SET");
}

// The page's Encrypt and output buttons after an input changed. Ready: the
// output button is enabled, the output field shows the output of the image
// type, and the Encrypt button is enabled when bEnableEncrypt (else left as
// it is). Not ready: both buttons are disabled.
void EntirePage::SetReady(bool bReady, bool bEnableEncrypt) {
  if (!bReady) {
    ui_.encryptBtn->setEnabled(false);
    ui_.outBtn->setEnabled(false);
    return;
  }
  if (bEnableEncrypt) ui_.encryptBtn->setEnabled(true);
  ui_.outBtn->setEnabled(true);
  ui_.out->setText(s_.imageType == kBurningImage ? s_.outImagePath : s_.outSignedZipPath);
}

// A typed name in folders that do not exist is a mistake: the folders are
// not made for it (they would stay behind when the unpack fails). False
// after a box naming the folder.
bool EntirePage::InputFolderExists() {
  const QString inputDir = QDir::cleanPath(s_.imageDir);
  if (QFileInfo(inputDir).isDir()) return true;
  host_.Critical(tr("Input unencrypted package"),
                 tr("Input folder %1 not exists!").arg(QDir::toNativeSeparators(inputDir)));
  return false;
}

// Makes the page's own new work folder inside the input's folder, named by
// the page's stamp (or the next free one), and points workPath at it. A
// missing input folder is reported with a box naming it, a work folder that
// cannot be made with "Create work path failed!".
bool EntirePage::MakeWorkFolder() {
  if (!InputFolderExists()) return false;
  // Never a folder or link that is there already: it may be anyone's.
  if (!MakePageWorkFolder(s_.workFolder, QDir::cleanPath(s_.imageDir))) {
    host_.Critical(tr("Create work path failed!"), tr("Failed! "));
    return false;
  }
  s_.workPath = s_.workFolder.path;
  return true;
}

// Whether the work folder workPath is still the page's own and holds what a
// successful unpack left in it: set by the unpack, cleared when an unpack
// starts and when an Encrypt starts changing the folder's files. Encrypt
// works on the folder as it stands only while this holds, and unpacks the
// input afresh into a new folder otherwise.
void EntirePage::SetWorkFolderFresh(bool bFresh) {
  s_.workFolder.bUnpacked = bFresh && s_.workFolder.path == s_.workPath;
}

void EntirePage::SetImageType(int type) {
  s_.imageType = type;
  const bool bOta = type == kOtaPackage;
  ui_.inPk8Btn->setEnabled(bOta);
  ui_.inPemBtn->setEnabled(bOta);
  if (bOta) {
    s_.outImagePath.clear();
  } else {
    s_.otaPk8Path.clear();
    s_.otaPemPath.clear();
    ui_.inPk8->clear();
    ui_.inPem->clear();
    s_.outSignedZipPath.clear();
  }
  ui_.encryptBtn->setEnabled(false);
  ui_.outBtn->setEnabled(false);
  if (bOta) ui_.encryptBtn->setText(tr("Sign"));
  ui_.labelZip->setEnabled(bOta);
  ui_.dtb->setEnabled(bOta);
  s_.bAvbSign = false;
}

// A file the unpack must find: its label and path in the log, or the box
// "bootloader file not exists!" and the like and the work folder removed.
bool EntirePage::RequireUnpacked(const QString& path, const QString& label,
                                 const QString& missing) {
  if (!IsFile(path)) {
    host_.Critical(tr("Unpack Quarvel Burning image"), missing);
    RemovePageWorkFolder(s_.workFolder);
    return false;
  }
  LogUnpacked(label, path);
  return true;
}

void EntirePage::LogUnpacked(const QString& label, const QString& path) {
  host_.Log(label);
  host_.Log(path);
}

// The unpacked burning image is one the page can secure whole: no A/B
// slots, and every partition it secures a regular file. Otherwise the box
// and the work folder removed, as for the other unpack failures.
bool EntirePage::CheckBurningPartitions() {
  const QStringList entries = SecuredPartitionEntries(s_.workPath);
  const QStringList abSlots = AbSlotPartitions(entries);
  const QString problem = abSlots.isEmpty()
                              ? NonRegularPartition(entries)
                              : tr("A/B images are not supported: every slot must be secured (%1)!")
                                    .arg(abSlots.join(QStringLiteral(", ")));
  if (problem.isEmpty()) return true;
  host_.LogRed(problem);
  host_.Critical(tr("Unpack Quarvel Burning image"), problem);
  host_.RemoveTree(s_.workPath);
  return false;
}

bool EntirePage::UnpackBurningImage(StepSession& steps) {
  const QString work = s_.workPath;
  if (steps.Run(cmd::PackerUnpackImage(host_.Tools(), s_.imagePath, work),
                tr("Unpack Quarvel Burning image"), tr("Unpack failed!")) != 0) {
    RemovePageWorkFolder(s_.workFolder);
    return false;
  }
  if (!CheckBurningPartitions()) return false;
  DeriveWorkFolderPaths(true);
  if (!RequireUnpacked(s_.bootloaderPath, tr("bootloader:"), tr("bootloader file not exists!")) ||
      !RequireUnpacked(s_.kernelPath, tr("boot:"), tr("kernel file not exists!")))
    return false;
  if (IsFile(s_.recoveryPath))
    LogUnpacked(tr("recovery:"), s_.recoveryPath);
  else
    host_.Log(tr("recovery NOT existed, so not need encrypt it"));
  if (s_.bEncryptDtb)
    LogUnpacked(tr("_qvl_dtb:"), s_.dtbPath);
  else
    host_.Log(tr("_qvl_dtb NOT existed, so not need encrypt it"));
  DeriveOutputPaths();
  s_.bAvbImage = IsFile(s_.vbmetaPath);
  if (!s_.bAvbImage) return true;
  LogUnpacked(tr("vbmeta:"), s_.vbmetaPath);
  switch (ProbeAvb(host_, steps, QStringLiteral("img"), work)) {
    case AvbProbe::kFooters:
      ui_.avbKeyBtn->setEnabled(true);
      s_.bAvbSign = true;
      return true;
    case AvbProbe::kNoFooters:
      s_.bAvbImage = false;
      return true;
    case AvbProbe::kFailed:
      break;
  }
  return false;
}

// OTA package: only the images at the package root are taken out. 7-Zip
// takes every name literally (a "?" in a folder name is a "?"), so the
// package is listed first and its root images are then named one by one.
bool EntirePage::UnpackOtaPackage(StepSession& steps) {
  QByteArray listing;
  if (steps.Run(cmd::SevenZipList(host_.Tools(), s_.imagePath, &listing), tr("7z.exe zip"),
                tr("Failed!")) != 0)
    return false;
  const QStringList images = RootImages(ParsePackageListing(listing));
  if (!images.isEmpty()) {
    const ToolStep extract =
        cmd::SevenZipExtractImages(host_.Tools(), s_.imagePath, s_.workPath, images);
    // The command line stands twice in the log: once for the page, once for the step.
    host_.Log(extract.logLine);
    if (steps.Run(extract, tr("7z.exe zip"), tr("Failed!")) != 0) return false;
  }
  // An entry of the package that is a link or a folder under an image's
  // name would be skipped as missing, and the package then signed with
  // that image unsecured.
  QStringList secured;
  for (const char* name :
       {"/bootloader.img", "/boot.img", "/recovery.img", "/dtb.img", "/dt.img", "/vbmeta.img"})
    secured << s_.workPath + QLatin1String(name);
  const QString problem = NonRegularPartition(secured);
  if (!problem.isEmpty()) {
    host_.LogRed(problem);
    host_.Critical(tr("Unpack Android OTA package"), problem);
    return false;
  }
  DeriveWorkFolderPaths(true);
  // A file the package may hold: its label and path, or the line that says
  // it is not there.
  const auto logFound = [this](const QString& label, const QString& path, const QString& missing) {
    const bool bFound = IsFile(path);
    if (bFound)
      LogUnpacked(label, path);
    else if (!missing.isEmpty())
      host_.Log(missing);
    return bFound;
  };
  logFound(tr("bootloader:"), s_.bootloaderPath, tr("bootloader.img not exsit"));
  logFound(tr("boot:"), s_.kernelPath, tr("boot.img not exsit"));
  logFound(tr("recovery:"), s_.recoveryPath, tr("recovery.img not exsit,not need encrypt!"));
  if (!logFound(tr("dtb:"), s_.dtbPath, QString()))
    logFound(tr("dtb:"), s_.dtImgPath, tr("dt.img not exsit,not need encrypt!"));
  s_.bAvbImage = logFound(tr("vbmeta:"), s_.vbmetaPath, QString());
  // vbmeta holds the digests of the images it covers: once the kernel is
  // secured it no longer matches, whichever other images the package has.
  // So the probe decides whenever vbmeta is there.
  s_.bAvbSign = s_.bAvbImage;
  if (s_.bAvbSign) {
    switch (ProbeAvb(host_, steps, QStringLiteral("ota"), s_.workPath)) {
      case AvbProbe::kFooters:
        ui_.avbKeyBtn->setEnabled(true);
        break;
      case AvbProbe::kNoFooters:
        s_.bAvbSign = false;
        break;
      case AvbProbe::kFailed:
        return false;
    }
  }
  DeriveOutputPaths();
  return true;
}

bool EntirePage::Unpack() {
  s_.bAvbImage = false;
  SetWorkFolderFresh(false);
  const std::unique_ptr<StepSession> steps = host_.OpenSession(tr("Unpack image"));
  if (!(s_.imageType == kBurningImage ? UnpackBurningImage(*steps) : UnpackOtaPackage(*steps)))
    return false;
  SetWorkFolderFresh(true);
  return true;
}

void EntirePage::InputImage() {
  host_.SetTimeStamp(TimeStampNow());

  // A refused choice changes nothing: the page keeps the image it shows, and
  // its work folder.
  const PackageAnswer choice = AskForPackage(host_);
  if (choice.file.isEmpty() || choice.bRefused) return;

  // The same file again forgets its work folder, so the next Encrypt unpacks
  // it afresh instead of running on what the folder held. Only the folder
  // the page made goes, never what was put at its name since.
  RemovePageWorkFolder(s_.workFolder);
  s_.workPath.clear();
  if (choice.file == s_.imagePath) return;
  s_.imagePath = choice.file;
  if (choice.type >= 0) SetImageType(choice.type);

  const QFileInfo info(s_.imagePath);
  s_.imageBaseName = info.completeBaseName();
  s_.imageDir = info.absolutePath() + QLatin1Char('/');
  host_.SetDialogFolder(s_.imageDir);

  // The stamp of this choice names the outputs and the work folder.
  s_.workFolder.stamp = host_.TimeStamp();
  if (!MakeWorkFolder()) {
    s_.workPath.clear();
    return;
  }
  if (!Unpack()) return;

  ui_.inImage->setText(s_.imagePath);
  const bool bOtaPair =
      s_.imageType == kBurningImage || (!s_.otaPemPath.isEmpty() && !s_.otaPk8Path.isEmpty());
  SetReady(!s_.userKeyPath.isEmpty() && bOtaPair);
}

}  // namespace wf
