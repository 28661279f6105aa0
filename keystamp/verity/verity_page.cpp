// The input slots of a dm-verity page and the unpack of its package: the
// verity key, the OTA signing pair, the package with its page mode, work
// folder and derived paths, and the Encrypt-button rules.
#include "verity_page.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "ota_signing_pair.h"
#include "page_host.h"
#include "tool_commands.h"
#include "workflow_support.h"

namespace verity {

namespace {

// Encrypt in OTA mode needs the package, the key and the OTA signing pair.
bool OtaInputsSet(const VerityState& s) {
  return !s.packagePath.isEmpty() && !s.keyPath.isEmpty() && !s.otaPemPath.isEmpty() &&
         !s.otaPk8Path.isEmpty();
}

// A file the next step needs: its member takes the path; box and false when
// it is missing, else the label and the path in the log.
struct CheckedFile {
  QString* member;
  QString path;
  QString message;
  QString label;
};

bool CheckFiles(wf::PageHost& host, const QString& title, const QList<CheckedFile>& files) {
  for (const CheckedFile& f : files) {
    *f.member = f.path;
    if (!QFileInfo::exists(f.path)) {
      host.Critical(title, f.message);
      return false;
    }
    host.Log(f.label);
    host.Log(f.path);
  }
  return true;
}

QString NoKernel() { return VerityPage::tr("Failed!Kernel image file not exists!"); }
QString NoSystem() { return VerityPage::tr("Failed!System image file not exists!"); }
QString NoHash() { return VerityPage::tr("Failed!System raw hash file not exists!"); }
QString NoTable() { return VerityPage::tr("Failed!System table bin file not exists!"); }

}  // namespace

VerityPage::VerityPage(wf::PageHost& host, bool b51, const Widgets& ui)
    : host_(host), b51_(b51), ui_(ui) {}

void VerityPage::EnableEncrypt(const QString& output) {
  ui_.outPackage->setText(output);
  ui_.encryptBtn->setEnabled(true);
}

// One of the OTA signing pair was chosen (OTA mode only changes the button).
void VerityPage::OtaSignInputChosen() {
  if (s_.mode != kOtaPackage) return;
  if (OtaInputsSet(s_))
    EnableEncrypt(s_.signedZipPath);
  else
    ui_.encryptBtn->setEnabled(false);
}

// The page's work folder goes, and the member forgets it. Only the folder
// the page made goes, never what was put at its name since.
void VerityPage::DropWorkFolder() {
  wf::RemovePageWorkFolder(s_.workFolder);
  s_.workPath.clear();
}

// A package choice that was refused or did not unpack leaves the page as if
// no package had been chosen: Encrypt stays disabled until a package
// unpacks, and nothing derived from an earlier package is left to act on.
void VerityPage::ForgetPackage() {
  DropWorkFolder();
  for (QString* member :
       {&s_.packagePath, &s_.baseName, &s_.packageDir, &s_.bootImgPath, &s_.systemImgPath,
        &s_.hashTreePath, &s_.tablePath, &s_.transferListPath, &s_.imageCfgPath, &s_.outPath,
        &s_.signedZipPath, &s_.bootDir, &s_.systemDir})
    member->clear();
  ui_.inPackage->clear();
  ui_.outPackage->clear();
  ui_.encryptBtn->setEnabled(false);
}

bool VerityPage::UnpackImage(wf::StepSession& steps, const QString& work) {
  const QString title = tr("Unpack Quarvel burning image");
  if (steps.Run(wf::cmd::PackerUnpackVerityImage(host_.Tools(), s_.packagePath, work), title,
                tr("Failed!")) != 0)
    return false;
  QList<CheckedFile> files = {
      {&s_.bootImgPath, work + QStringLiteral("/boot.PARTITION"), NoKernel(), tr("boot:")},
      {&s_.systemImgPath, work + QStringLiteral("/system.PARTITION"), NoSystem(), tr("system:")}};
  if (b51_) {
    files.append(
        {&s_.hashTreePath, work + QStringLiteral("/verity.img"), NoHash(), tr("verity.img:")});
    files.append({&s_.tablePath, work + QStringLiteral("/verity_table.bin"), NoTable(),
                  tr("verity_table.bin:")});
  } else {
    files.append({&s_.hashTreePath, work + QStringLiteral("/system.img.raw.hash"), NoHash(),
                  tr("rawhash:")});
    files.append({&s_.tablePath, work + QStringLiteral("/table.bin"), NoTable(), tr("table.bin:")});
  }
  if (!CheckFiles(host_, title, files)) return false;
  s_.imageCfgPath = work + QStringLiteral("/image.cfg");
  return true;
}

bool VerityPage::UnpackOta(wf::StepSession& steps, const QString& work, bool bReunpack) {
  const QString title = tr("Unpack Quarvel OTA package");
  QList<CheckedFile> files;
  if (b51_) {
    files = {{&s_.bootImgPath, work + QStringLiteral("/boot.img"), NoKernel(), tr("boot:")},
             {&s_.systemImgPath, work + QStringLiteral("/system.new.dat"), NoSystem(),
              tr("system.new.dat:")},
             {&s_.transferListPath, work + QStringLiteral("/system.transfer.list"),
              tr("Failed!System file list not exists!"), tr("system.transfer.list:")},
             {&s_.hashTreePath, work + QStringLiteral("/system/verity.img"), NoHash(),
              tr("verity.img:")},
             {&s_.tablePath, work + QStringLiteral("/system/verity_table.bin"), NoTable(),
              tr("verity_table.bin:")}};
  } else {
    files = {
        {&s_.bootImgPath, work + QStringLiteral("/boot.img"), NoKernel(), tr("boot.img:")},
        {&s_.systemImgPath, work + QStringLiteral("/system.img"), NoSystem(), tr("system.img:")},
        {&s_.hashTreePath, work + QStringLiteral("/system/system.img.raw.hash"), NoHash(),
         tr("raw.hash:")},
        {&s_.tablePath, work + QStringLiteral("/system/table.bin"), NoTable(), tr("table.bin:")}};
  }
  if (steps.Run(
          wf::cmd::SevenZipExtractVerityFiles(host_.Tools(), s_.packagePath, work, b51_, bReunpack),
          title, tr("Failed!")) != 0)
    return false;
  return CheckFiles(host_, title, files);
}

void VerityPage::InputVerityKey() {
  if (!host_.ChooseFile(s_.keyPath, tr("Input RSA pem Key"), tr("RSA pem key file (*.pem)"),
                        tr("Input RSA pem Key")))
    return;
  // The key is not tested for emptiness: the conversion of Encrypt fails.
  if (s_.mode == kBurningImage && !s_.packagePath.isEmpty()) EnableEncrypt(s_.outPath);
  if (s_.mode == kOtaPackage && !s_.packagePath.isEmpty() && !s_.otaPemPath.isEmpty() &&
      !s_.otaPk8Path.isEmpty())
    EnableEncrypt(s_.signedZipPath);
  s_.convKeyPath = s_.keyPath + QStringLiteral(".verity_key");
  ui_.inKey->setText(s_.keyPath);
}

void VerityPage::InputOtaCertificate() {
  if (wf::ChooseOtaCertificate(host_, s_.otaPemPath, ui_.inSignPem)) OtaSignInputChosen();
}

void VerityPage::InputOtaKey() {
  if (wf::ChooseOtaKey(host_, s_.otaPk8Path, ui_.inSignPk8)) OtaSignInputChosen();
}

bool VerityPage::MakeWorkFolder() {
  s_.workPath.clear();
  if (!wf::MakePageWorkFolder(s_.workFolder, s_.packageDir)) return false;
  s_.workPath = s_.workFolder.path;
  return true;
}

bool VerityPage::UnpackPackage(wf::StepSession& steps, bool bReunpack) {
  const QString work = s_.workPath;
  const QString out = s_.packageDir + s_.baseName + QStringLiteral(".") + s_.workFolder.stamp;
  if (s_.mode == kBurningImage) {
    if (!UnpackImage(steps, work)) return false;
    s_.outPath = out + QStringLiteral(".verity.img");
  } else {
    if (!UnpackOta(steps, work, bReunpack)) return false;
    s_.outPath = out + QStringLiteral(".verity.zip");
    s_.signedZipPath = out + QStringLiteral(".verity.sign.zip");
  }
  s_.bootDir = work + QStringLiteral("/boot");
  s_.systemDir = work + QStringLiteral("/system");
  return true;
}

void VerityPage::InputPackage() {
  // Renewed before the question, so also when it is cancelled.
  host_.SetTimeStamp(wf::TimeStampNow());
  const wf::PackageAnswer choice = wf::AskForPackage(host_);
  if (choice.file.isEmpty()) return;  // Cancel
  if (choice.bRefused) {
    ForgetPackage();
    return;
  }
  if (choice.file == s_.packagePath) {
    // The same package again: its work folder goes, nothing else changes.
    DropWorkFolder();
    return;
  }
  DropWorkFolder();
  s_.packagePath = choice.file;

  // The mode follows the filter, not the file's extension.
  if (choice.type == kBurningImage) {
    s_.mode = kBurningImage;
    ui_.encryptBtn->setEnabled(false);
    ui_.signPemBtn->setEnabled(false);
    ui_.signPk8Btn->setEnabled(false);
    s_.otaPemPath.clear();
    s_.otaPk8Path.clear();
    ui_.inSignPem->clear();
    ui_.inSignPk8->clear();
  } else if (choice.type == kOtaPackage) {
    s_.mode = kOtaPackage;
    ui_.encryptBtn->setEnabled(false);
    ui_.signPemBtn->setEnabled(true);
    ui_.signPk8Btn->setEnabled(true);
  }

  const QFileInfo info(s_.packagePath);
  s_.baseName = info.fileName().section(QLatin1Char('.'), 0, 0);
  s_.packageDir = info.absolutePath() + QStringLiteral("/");
  host_.SetDialogFolder(info.absolutePath());
  // A folder of the page's own, never one (or a link) that is there already.
  s_.workFolder.stamp = host_.TimeStamp();
  if (!MakeWorkFolder()) {
    ForgetPackage();
    host_.Critical(tr("Create work path"), tr("Failed! "));
    return;
  }

  const std::unique_ptr<wf::StepSession> steps = host_.OpenSession(tr("Unpack Verity package"));
  if (!UnpackPackage(*steps, false)) {
    ForgetPackage();
    return;
  }
  s_.workFolder.bUnpacked = true;

  ui_.inPackage->setText(s_.packagePath);
  if (s_.mode == kOtaPackage && !s_.otaPemPath.isEmpty() && !s_.otaPk8Path.isEmpty() &&
      !s_.keyPath.isEmpty())
    EnableEncrypt(s_.signedZipPath);
  if (s_.mode == kBurningImage && !s_.keyPath.isEmpty()) EnableEncrypt(s_.outPath);
}

}  // namespace verity
