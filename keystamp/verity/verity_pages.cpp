// The input slots of the two dm-verity pages and the unpack of their
// package: the verity key, the OTA signing pair, the package with its page
// mode, work folder and derived paths, and the Encrypt-button rules.
#include <QDir>
#include <QFileInfo>

#include "dialog_seams.h"
#include "keystamp_rdn.h"
#include "platform.h"
#include "qqvlwaiting.h"
#include "startup.h"
#include "tool_commands.h"
#include "verity_page.h"
#include "workflow_support.h"

namespace verity {

namespace {

// The filters are read back to tell the page mode, in the language shown.
const char kImageFilter[] = QT_TRANSLATE_NOOP("Keystamp_RDN", "Quarvel burnning image (*.img)");
const char kOtaFilter[] = QT_TRANSLATE_NOOP("Keystamp_RDN", "Quarvel OTA package (*.zip)");

// tr() looks the marked text up at call time, so the result equals the filter text the dialog
// shows and returns, and InputPackage can compare the returned filter with it.
QString ImageFilter() { return Keystamp_RDN::tr(kImageFilter); }
QString OtaFilter() { return Keystamp_RDN::tr(kOtaFilter); }

// Encrypt in mode 1 needs the package, the key and the OTA signing pair.
bool OtaInputsSet(const VerityPage& page) {
  // Page44 and Page51 both bind all four of these members, so none of the pointers is null.
  return !page.packagePath->isEmpty() && !page.keyPath->isEmpty() &&
         !page.otaPemPath->isEmpty() && !page.otaPk8Path->isEmpty();
}

// The output field shows the path Encrypt will write: outPath in mode 0, signedZipPath in mode 1.
void EnableEncrypt(VerityPage& page, const QString& output) {
  page.outPackage->setText(output);
  page.encryptBtn->setEnabled(true);
}

// One of the OTA signing pair was chosen (mode 1 only changes the button).
void OtaSignInputChosen(VerityPage& page) {
  // In mode 0 the Encrypt button depends only on the key and the package, which InputVerityKey and
  // InputPackage handle; in mode 1, choosing one half of the pair while the other is missing
  // disables it again.
  if (*page.mode != 1) return;
  if (OtaInputsSet(page))
    EnableEncrypt(page, *page.signedZipPath);
  else
    page.encryptBtn->setEnabled(false);
}

// The page's work folder goes, and the member forgets it. Only the folder
// the page made goes, never what was put at its name since.
void DropWorkFolder(VerityPage& page) {
  // workPath is cleared in any case; only MakeWorkFolder sets it again, and only on success.
  wf::RemovePageWorkFolder(*page.workFolder);
  page.workPath->clear();
}

// A package choice that was refused or did not unpack leaves the page as if
// no package had been chosen: Encrypt stays disabled until a package
// unpacks, and nothing derived from an earlier package is left to act on.
void ForgetPackage(VerityPage& page) {
  DropWorkFolder(page);
  // transferListPath is null on the 4.4 page, hence the null test. The key paths, the mode and the
  // OTA signing pair are kept, so a key chosen earlier survives a failed package.
  for (QString* member :
       {page.packagePath, page.baseName, page.packageDir, page.bootImgPath, page.systemImgPath,
        page.hashTreePath, page.tablePath, page.transferListPath, page.imageCfgPath, page.outPath,
        page.signedZipPath, page.bootDir, page.systemDir})
    if (member) member->clear();
  page.inPackage->clear();
  page.outPackage->clear();
  page.encryptBtn->setEnabled(false);
}

// A file the next step needs: its member takes the path; box and false when
// it is missing, else the label and the path in the log.
struct CheckedFile {
  // CheckFiles assigns path to this member before testing that the file exists, so a missing file
  // still leaves its path set.
  QString* member;
  QString path;
  QString message;
  QString label;
};

// Stops at the first missing file after showing its message; later entries keep their previous
// value and are not logged.
bool CheckFiles(Keystamp_RDN& w, const QString& title, const QList<CheckedFile>& files) {
  for (const CheckedFile& f : files) {
    *f.member = f.path;
    if (!QFileInfo::exists(f.path)) {
      seams::Critical(&w, title, f.message);
      return false;
    }
    w.AppendLog(f.label);
    w.AppendLog(f.path);
  }
  return true;
}

// Both unpack routes use these texts, so a missing kernel, system, hash or table file reads the
// same for images and OTA packages.
QString NoKernel() { return Keystamp_RDN::tr("Failed!Kernel image file not exists!"); }
QString NoSystem() { return Keystamp_RDN::tr("Failed!System image file not exists!"); }
QString NoHash() { return Keystamp_RDN::tr("Failed!System raw hash file not exists!"); }
QString NoTable() { return Keystamp_RDN::tr("Failed!System table bin file not exists!"); }

// Runs the packer tool to unpack the burning image into work; a nonzero RunStep result returns
// before any path is set. Both pages need boot.PARTITION and system.PARTITION; the hash tree and
// table files differ in name between the 5.1/6.0 and the 4.4 page.
bool UnpackImage(Keystamp_RDN& w, VerityPage& page, QProcess* proc, QQvlWaiting* waiting,
                 const QString& work) {
  const QString title = Keystamp_RDN::tr("Unpack Quarvel burning image");
  const QString& pkg = *page.packagePath;
  if (wf::RunStep(w, proc, waiting, wf::cmd::PackerUnpackVerityImage(wf::ToolsOf(w), pkg, work),
                  title, Keystamp_RDN::tr("Failed!")) != 0)
    return false;
  QList<CheckedFile> files = {
      {page.bootImgPath, work + QStringLiteral("/boot.PARTITION"), NoKernel(),
       Keystamp_RDN::tr("boot:")},
      {page.systemImgPath, work + QStringLiteral("/system.PARTITION"), NoSystem(),
       Keystamp_RDN::tr("system:")}};
  if (page.b51) {
    files.append({page.hashTreePath, work + QStringLiteral("/verity.img"), NoHash(),
                  Keystamp_RDN::tr("verity.img:")});
    files.append({page.tablePath, work + QStringLiteral("/verity_table.bin"), NoTable(),
                  Keystamp_RDN::tr("verity_table.bin:")});
  } else {
    files.append({page.hashTreePath, work + QStringLiteral("/system.img.raw.hash"), NoHash(),
                  Keystamp_RDN::tr("rawhash:")});
    files.append({page.tablePath, work + QStringLiteral("/table.bin"), NoTable(),
                  Keystamp_RDN::tr("table.bin:")});
  }
  // imageCfgPath is set only after every checked file exists; image.cfg itself is not checked.
  if (!CheckFiles(w, title, files)) return false;
  *page.imageCfgPath = work + QStringLiteral("/image.cfg");
  return true;
}

// The expected files are listed before the extraction but checked only after it. The 5.1/6.0 page
// needs five files, including the transfer list, and the 4.4 page four; on both the hash tree and
// the table lie in the system subfolder.
bool UnpackOta(Keystamp_RDN& w, VerityPage& page, QProcess* proc, QQvlWaiting* waiting,
               const QString& work, bool bReunpack) {
  const QString title = Keystamp_RDN::tr("Unpack Quarvel OTA package");
  const QString& pkg = *page.packagePath;
  QList<CheckedFile> files;
  if (page.b51) {
    files = {
        {page.bootImgPath, work + QStringLiteral("/boot.img"), NoKernel(),
         Keystamp_RDN::tr("boot:")},
        {page.systemImgPath, work + QStringLiteral("/system.new.dat"), NoSystem(),
         Keystamp_RDN::tr("system.new.dat:")},
        {page.transferListPath, work + QStringLiteral("/system.transfer.list"),
         Keystamp_RDN::tr("Failed!System file list not exists!"),
         Keystamp_RDN::tr("system.transfer.list:")},
        {page.hashTreePath, work + QStringLiteral("/system/verity.img"), NoHash(),
         Keystamp_RDN::tr("verity.img:")},
        {page.tablePath, work + QStringLiteral("/system/verity_table.bin"), NoTable(),
         Keystamp_RDN::tr("verity_table.bin:")}};
  } else {
    files = {
        {page.bootImgPath, work + QStringLiteral("/boot.img"), NoKernel(),
         Keystamp_RDN::tr("boot.img:")},
        {page.systemImgPath, work + QStringLiteral("/system.img"), NoSystem(),
         Keystamp_RDN::tr("system.img:")},
        {page.hashTreePath, work + QStringLiteral("/system/system.img.raw.hash"), NoHash(),
         Keystamp_RDN::tr("raw.hash:")},
        {page.tablePath, work + QStringLiteral("/system/table.bin"), NoTable(),
         Keystamp_RDN::tr("table.bin:")}};
  }
  // bReunpack passes straight into the 7-Zip command; InputPackage always passes false.
  if (wf::RunStep(
          w, proc, waiting,
          wf::cmd::SevenZipExtractVerityFiles(wf::ToolsOf(w), pkg, work, page.b51, bReunpack),
          title, Keystamp_RDN::tr("Failed!")) != 0)
    return false;
  return CheckFiles(w, title, files);
}

}  // namespace

// Binds a VerityPage to the 4.4 members and widgets of w by pointer, so every change made through
// the page lands in w and nothing is kept in the returned object but b51. transferListPath and
// pk8Path stay null on this page, and code that reaches them must test for that.
VerityPage Page44(Keystamp_RDN& w) {
  VerityPage p;
  p.b51 = false;
  p.keyPath = &w.m_strVerityKeyPath;
  p.convKeyPath = &w.m_strVerityConvKeyPath;
  p.packagePath = &w.m_strVerityPackagePath;
  p.mode = &w.m_nVerityImageType;
  p.baseName = &w.m_strVerityBaseName;
  p.packageDir = &w.m_strVerityPackageDir;
  p.workPath = &w.m_strVerityWorkPath;
  p.workFolder = &w.m_verityWorkFolder;
  p.bootImgPath = &w.m_strVerityBootImgPath;
  p.systemImgPath = &w.m_strVeritySystemImgPath;
  p.hashTreePath = &w.m_strVerityHashTreePath;
  p.tablePath = &w.m_strVerityTablePath;
  p.transferListPath = nullptr;
  p.imageCfgPath = &w.m_strVerityImageCfgPath;
  p.outPath = &w.m_strVerityOutPath;
  p.signedZipPath = &w.m_strVeritySignedZipPath;
  p.bootDir = &w.m_strVerityBootDir;
  p.systemDir = &w.m_strVeritySystemDir;
  p.otaPemPath = &w.m_strVerityOtaPemPath;
  p.otaPk8Path = &w.m_strVerityOtaPk8Path;
  p.keySrcPath = &w.m_strVerityKeySrcPath;
  p.pk8Path = nullptr;
  p.ramdiskImgPath = &w.m_strVerityRamdiskImgPath;
  p.ramdiskGzPath = &w.m_strVerityRamdiskGzPath;
  p.ramdiskPath = &w.m_strVerityRamdiskPath;
  p.rootfsDir = &w.m_strVerityRootfsDir;
  p.ramdiskCpioPath = &w.m_strVerityRamdiskCpioPath;
  p.ramdiskCpioGzPath = &w.m_strVerityRamdiskCpioGzPath;
  p.newBootImgPath = &w.m_strVerityNewBootImgPath;
  p.tableSigPath = &w.m_strVerityTableSigPath;
  p.mergedTablePath = &w.m_strVerityMergedTablePath;
  p.blobPath = &w.m_strVerityBlobPath;
  p.inKey = w.ui.inVerityKey;
  p.inPackage = w.ui.inVerityPackage;
  p.inSignPem = w.ui.inVeritySignPem;
  p.inSignPk8 = w.ui.inVeritySignPk8;
  p.outPackage = w.ui.outVerityPackage;
  p.encryptBtn = w.ui.verityEncryptBtn;
  p.signPemBtn = w.ui.inVeritySignPemBtn;
  p.signPk8Btn = w.ui.inVeritySignPk8Btn;
  return p;
}

// The same binding for the 5.1/6.0 page; here every pointer is set, including the transfer list
// and pk8 paths.
VerityPage Page51(Keystamp_RDN& w) {
  VerityPage p;
  p.b51 = true;
  p.keyPath = &w.m_strVerity51KeyPath;
  p.convKeyPath = &w.m_strVerity51ConvKeyPath;
  p.packagePath = &w.m_strVerity51PackagePath;
  p.mode = &w.m_nVerity51ImageType;
  p.baseName = &w.m_strVerity51BaseName;
  p.packageDir = &w.m_strVerity51PackageDir;
  p.workPath = &w.m_strVerity51WorkPath;
  p.workFolder = &w.m_verity51WorkFolder;
  p.bootImgPath = &w.m_strVerity51BootImgPath;
  p.systemImgPath = &w.m_strVerity51SystemImgPath;
  p.hashTreePath = &w.m_strVerity51HashTreePath;
  p.tablePath = &w.m_strVerity51TablePath;
  p.transferListPath = &w.m_strVerity51TransferListPath;
  p.imageCfgPath = &w.m_strVerity51ImageCfgPath;
  p.outPath = &w.m_strVerity51OutPath;
  p.signedZipPath = &w.m_strVerity51SignedZipPath;
  p.bootDir = &w.m_strVerity51BootDir;
  p.systemDir = &w.m_strVerity51SystemDir;
  p.otaPemPath = &w.m_strVerity51OtaPemPath;
  p.otaPk8Path = &w.m_strVerity51OtaPk8Path;
  p.keySrcPath = &w.m_strVerity51KeySrcPath;
  p.pk8Path = &w.m_strVerity51Pk8Path;
  p.ramdiskImgPath = &w.m_strVerity51RamdiskImgPath;
  p.ramdiskGzPath = &w.m_strVerity51RamdiskGzPath;
  p.ramdiskPath = &w.m_strVerity51RamdiskPath;
  p.rootfsDir = &w.m_strVerity51RootfsDir;
  p.ramdiskCpioPath = &w.m_strVerity51RamdiskCpioPath;
  p.ramdiskCpioGzPath = &w.m_strVerity51RamdiskCpioGzPath;
  p.newBootImgPath = &w.m_strVerity51NewBootImgPath;
  p.tableSigPath = &w.m_strVerity51TableSigPath;
  p.mergedTablePath = &w.m_strVerity51MergedTablePath;
  p.blobPath = &w.m_strVerity51BlobPath;
  p.inKey = w.ui.in51VerityKey;
  p.inPackage = w.ui.in51VerityPackage;
  p.inSignPem = w.ui.in51VeritySignPem;
  p.inSignPk8 = w.ui.in51VeritySignPk8;
  p.outPackage = w.ui.out51VerityPackage;
  p.encryptBtn = w.ui.verity51EncryptBtn;
  p.signPemBtn = w.ui.in51VeritySignPemBtn;
  p.signPk8Btn = w.ui.in51VeritySignPk8Btn;
  return p;
}

// ChooseInputFile is given keyPath itself; when it returns false the page's fields, button and
// derived key path stay as they were.
void InputVerityKey(Keystamp_RDN& w, VerityPage& page) {
  if (!w.ChooseInputFile(*page.keyPath, Keystamp_RDN::tr("Input RSA pem Key"),
                         Keystamp_RDN::tr("RSA pem key file (*.pem)"),
                         Keystamp_RDN::tr("Input RSA pem Key")))
    return;
  // The key is not tested for emptiness: the conversion of Encrypt fails.
  if (*page.mode == 0 && !page.packagePath->isEmpty()) EnableEncrypt(page, *page.outPath);
  // Mode 1 also needs both halves of the OTA signing pair before Encrypt is enabled; otherwise the
  // button is left as it was.
  if (*page.mode == 1 && !page.packagePath->isEmpty() && !page.otaPemPath->isEmpty() &&
      !page.otaPk8Path->isEmpty())
    EnableEncrypt(page, *page.signedZipPath);
  *page.convKeyPath = *page.keyPath + QStringLiteral(".verity_key");
  // The converted key name above extends the whole file name: /k/key.pem gives
  // /k/key.pem.verity_key.
  page.inKey->setText(*page.keyPath);
}

void InputOtaCertificate(Keystamp_RDN& w, VerityPage& page) {
  if (!w.ChooseInputFile(*page.otaPemPath, Keystamp_RDN::tr("Input Pem Key File"),
                         Keystamp_RDN::tr("Android pem signature key file (*.x509.pem)"),
                         Keystamp_RDN::tr("Input pem key file")))
    return;
  // The field shows the certificate before OtaSignInputChosen settles the Encrypt button.
  page.inSignPem->setText(*page.otaPemPath);
  OtaSignInputChosen(page);
}

void InputOtaKey(Keystamp_RDN& w, VerityPage& page) {
  if (!w.ChooseInputFile(*page.otaPk8Path, Keystamp_RDN::tr("Input pk8 Key File"),
                         Keystamp_RDN::tr("Android pk8 signature key file (*.pk8)"),
                         Keystamp_RDN::tr("Input pk8 key file")))
    return;
  // The field shows the pk8 key before OtaSignInputChosen settles the Encrypt button.
  page.inSignPk8->setText(*page.otaPk8Path);
  OtaSignInputChosen(page);
}

// workPath is cleared first so that a failure leaves it empty; on success it mirrors
// workFolder->path.
bool MakeWorkFolder(VerityPage& page) {
  page.workPath->clear();
  if (!wf::MakePageWorkFolder(*page.workFolder, *page.packageDir)) return false;
  *page.workPath = page.workFolder->path;
  return true;
}

// Output names come from the package folder, base name and stamp: package folder "/p/", base name
// "fw" and stamp S give "/p/fw.S.verity.img" in mode 0, and "/p/fw.S.verity.zip" with
// "/p/fw.S.verity.sign.zip" in any other mode. These paths and the boot and system folders are set
// only after the unpack succeeds.
bool UnpackPackage(Keystamp_RDN& w, VerityPage& page, QProcess* proc, QQvlWaiting* waiting,
                   bool bReunpack) {
  const QString work = *page.workPath;
  const QString out =
      *page.packageDir + *page.baseName + QStringLiteral(".") + page.workFolder->stamp;
  // Any mode other than 0 takes the OTA route.
  if (*page.mode == 0) {
    if (!UnpackImage(w, page, proc, waiting, work)) return false;
    *page.outPath = out + QStringLiteral(".verity.img");
  } else {
    if (!UnpackOta(w, page, proc, waiting, work, bReunpack)) return false;
    *page.outPath = out + QStringLiteral(".verity.zip");
    *page.signedZipPath = out + QStringLiteral(".verity.sign.zip");
  }
  *page.bootDir = work + QStringLiteral("/boot");
  *page.systemDir = work + QStringLiteral("/system");
  return true;
}

void InputPackage(Keystamp_RDN& w, VerityPage& page) {
  // Renewed before the question, so also when it is cancelled.
  w.SetTimeStamp(wf::TimeStampNow());
  // The dialog opens in the first folder of the dialog history, or in "./" when the history is
  // empty.
  const QStringList history = seams::FileDialogHistory();
  const QString start = history.isEmpty() ? QStringLiteral("./") : history.first();
  // The OTA filter is offered only when g_bJavaEnvOk is set; otherwise only burning images can be
  // chosen.
  const QString filters =
      g_bJavaEnvOk ? ImageFilter() + QStringLiteral(";;") + OtaFilter() : ImageFilter();
  const QString caption = Keystamp_RDN::tr("Input unencrypted package");
  const wf::PackageChoice choice = wf::AskPackage(&w, caption, start, filters);
  if (choice.file.isEmpty()) return;  // Cancel

  // A nonempty refusal text resets the page as if no package had been chosen, then is shown in a
  // box.
  const QString refusal = Keystamp_RDN::InputRefusal(choice.file);
  if (!refusal.isEmpty()) {
    ForgetPackage(page);
    seams::Critical(&w, caption, refusal);
    return;
  }
  if (choice.file == *page.packagePath) {
    // The same package again: its work folder goes, nothing else changes.
    DropWorkFolder(page);
    return;
  }
  // The old package's folder goes before packagePath takes the new file.
  DropWorkFolder(page);
  *page.packagePath = choice.file;

  // The mode follows the filter, not the file's extension.
  if (choice.filter == ImageFilter()) {
    *page.mode = 0;
    // Burning images need no OTA signing, so the pair and its fields are cleared; a later OTA
    // package needs them chosen again.
    page.encryptBtn->setEnabled(false);
    page.signPemBtn->setEnabled(false);
    page.signPk8Btn->setEnabled(false);
    page.otaPemPath->clear();
    page.otaPk8Path->clear();
    page.inSignPem->clear();
    page.inSignPk8->clear();
  } else if (choice.filter == OtaFilter()) {
    *page.mode = 1;
    // An OTA signing pair chosen earlier is kept; Encrypt stays disabled in both modes until the
    // unpack succeeds.
    page.encryptBtn->setEnabled(false);
    page.signPemBtn->setEnabled(true);
    page.signPk8Btn->setEnabled(true);
  }

  // A filter matching neither text leaves the mode and the buttons as they were. The base name
  // ends at the first dot ("fw.v2.img" gives "fw"), and packageDir ends with "/" because
  // UnpackPackage appends names to it without a separator.
  const QFileInfo info(*page.packagePath);
  *page.baseName = info.fileName().section(QLatin1Char('.'), 0, 0);
  *page.packageDir = info.absolutePath() + QStringLiteral("/");
  // The next dialog starts in this package's folder.
  seams::SetFileDialogHistory({info.absolutePath()});
  // A folder of the page's own, never one (or a link) that is there already.
  page.workFolder->stamp = w.m_strTimeStamp;
  // With no work folder the derived state is reset and a box reports the failure.
  if (!MakeWorkFolder(page)) {
    ForgetPackage(page);
    seams::Critical(&w, Keystamp_RDN::tr("Create work path"), Keystamp_RDN::tr("Failed! "));
    return;
  }

  // The waiting dialog and the child process last only for this unpack; every step of it runs
  // through them.
  QQvlWaiting waiting(&w);
  QQvlWaiting::PrepareStepDialog(&waiting, Keystamp_RDN::tr("Unpack Verity package"));
  platform::QChildProcess proc(&w);
  // UnpackPackage has already reported its failure (through RunStep or CheckFiles' box), so only
  // the page is reset here.
  if (!UnpackPackage(w, page, &proc, &waiting, false)) {
    ForgetPackage(page);
    return;
  }
  // Set only once every needed file has been found.
  page.workFolder->bUnpacked = true;

  // Encrypt is enabled under the same conditions InputVerityKey uses: the key in mode 0, the key
  // and both OTA signing files in mode 1.
  page.inPackage->setText(*page.packagePath);
  if (*page.mode == 1 && !page.otaPemPath->isEmpty() && !page.otaPk8Path->isEmpty() &&
      !page.keyPath->isEmpty())
    EnableEncrypt(page, *page.signedZipPath);
  if (*page.mode == 0 && !page.keyPath->isEmpty()) EnableEncrypt(page, *page.outPath);
}

}  // namespace verity

// The slots of the two pages.
void Keystamp_RDN::InputPemKey() {
  // Each slot builds a new binding to this window's members and hands it on, so no page state is
  // kept outside Keystamp_RDN between calls.
  verity::VerityPage page = verity::Page44(*this);
  verity::InputVerityKey(*this, page);
}
void Keystamp_RDN::InputVerityPackage() {
  verity::VerityPage page = verity::Page44(*this);
  verity::InputPackage(*this, page);
}
void Keystamp_RDN::InputSignPemKey() {
  verity::VerityPage page = verity::Page44(*this);
  verity::InputOtaCertificate(*this, page);
}
void Keystamp_RDN::InputSignPk8Key() {
  verity::VerityPage page = verity::Page44(*this);
  verity::InputOtaKey(*this, page);
}
void Keystamp_RDN::VerityEncrypt() {
  verity::VerityPage page = verity::Page44(*this);
  verity::EncryptPage(*this, page);
}
void Keystamp_RDN::InputPem51Key() {
  // The 5.1/6.0 slots differ from the 4.4 ones only in the binding from Page51.
  verity::VerityPage page = verity::Page51(*this);
  verity::InputVerityKey(*this, page);
}
void Keystamp_RDN::InputVerity51Package() {
  verity::VerityPage page = verity::Page51(*this);
  verity::InputPackage(*this, page);
}
void Keystamp_RDN::InputSignPem51Key() {
  verity::VerityPage page = verity::Page51(*this);
  verity::InputOtaCertificate(*this, page);
}
void Keystamp_RDN::InputSignPk851Key() {
  verity::VerityPage page = verity::Page51(*this);
  verity::InputOtaKey(*this, page);
}
void Keystamp_RDN::Verity51Encrypt() {
  verity::VerityPage page = verity::Page51(*this);
  verity::EncryptPage(*this, page);
}
