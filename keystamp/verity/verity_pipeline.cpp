// The Encrypt slots of the two dm-verity pages: the verity key converted for
// the ramdisk, the boot image rebuilt around it, the verity table signed and
// merged, the blob put into the system image, and the burning image repacked
// or the OTA package updated and signed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "key_names.h"
#include "make_boot_image.h"
#include "ota_signing_pair.h"
#include "package_listing.h"
#include "page_host.h"
#include "ramdisk_check.h"
#include "run_outputs.h"
#include "tool_commands.h"
#include "verity_blob.h"
#include "verity_page.h"
#include "workflow_support.h"

namespace verity {

namespace {

using keys::NameTaken;

// Creates `path` empty and owner-only, so the tool that fills it writes
// into a file no one else can read.
bool CreateOwnerOnly(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

bool IsOwnerOnlyFile(const QString& path) {
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_size > 0;
}

// One Encrypt run: the page, its session of steps under the waiting dialog
// "Verity encrypt" (one process every step starts its tool with, whose
// working folder and environment carry from step to step), and the files it
// makes: the clear PKCS#8 copy of the verity key (gone as soon as the table
// is signed), the unsigned package and the signer's unfinished output, all
// in the page's own owner-only work folder, gone whatever ends the run.
class Run {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  Run(wf::PageHost& host, VerityPage& page)
      : host_(host),
        page_(page),
        s_(page.State()),
        b51_(page.Is51()),
        steps_(host.OpenSession(tr("Verity encrypt"))),
        tools_(host.Tools()),
        outputs_(host, host.TimeStamp()) {}

  bool Execute();

 private:
  // A tool or Java step of the run; a failure has the box title / "Failed!".
  bool Step(const wf::ToolStep& step, const QString& title) {
    return steps_->Run(step, title, tr("Failed!")) == 0;
  }
  bool Check(const QString& path, const QString& title, const QString& message,
             const QString& label) {
    if (!QFileInfo::exists(path)) return Fail(title, message);
    Logged(label, path);
    return true;
  }
  void Logged(const QString& label, const QString& path) {
    host_.Log(label);
    host_.Log(path);
  }
  bool Fail(const QString& title, const QString& text) {
    host_.Critical(title, text);
    return false;
  }
  bool FailRed(const QString& line, const QString& title, const QString& text) {
    host_.LogRed(line);
    return Fail(title, text);
  }
  bool MakeFolder(const QString& path, const QString& title, const QString& text) {
    return QDir().mkpath(path) || Fail(title, text);
  }
  // Where the run makes a file of that name: in the page's own owner-only
  // work folder, where nobody else can put or swap anything.
  QString InWorkFolder(const QString& path) const {
    return s_.workPath + QLatin1Char('/') + QFileInfo(path).fileName();
  }

  bool ConvertKey();
  bool MakePk8();
  bool PrepareWorkFolder();
  bool CheckOtaSigningPair();
  bool UnpackBootImage();
  bool ReplaceVerityKey();
  bool RebuildBootImage();
  bool SignTable();
  bool WriteBlob();
  bool UpdateSystemImage();
  bool RepackImage();
  bool UpdateOtaPackage();
  bool CheckOtaPackage(const QString& out);
  bool SignOtaPackage(const QString& unsignedZip);

  wf::PageHost& host_;
  VerityPage& page_;
  VerityState& s_;
  const bool b51_;
  const std::unique_ptr<wf::StepSession> steps_;
  const wf::ToolPaths tools_;
  wf::RunOutputs outputs_;
  QString programFolder_;  // the process's working folder before the ramdisk steps
};

bool Run::ConvertKey() {
  const QString& conv = s_.convKeyPath;
  const QString title = tr("Generate verity key");
  if (NameTaken(conv) && !QFile::remove(conv))
    return Fail(tr("Remove old verity key"), tr("Remove failed!"));
  if (!Step(wf::cmd::KeyConvert(tools_, s_.keyPath, conv), title)) return false;
  if (!Check(conv, title, tr("Failed! verity key file is not exist!"), tr("VerityKey:")))
    return false;
  s_.keySrcPath = conv;
  return true;
}

bool Run::MakePk8() {
  const QString& key = s_.keyPath;
  QString& pk8 = s_.pk8Path;
  const QString title = tr("Generate pk8 key");
  // The clear key is made in the work folder, never beside the key, where
  // the name could be anyone's (or a link) by the time openssl opens it.
  pk8 = InWorkFolder(key + QStringLiteral(".pk8"));
  if (NameTaken(pk8) && !QFile::remove(pk8))
    return Fail(tr("Remove old pk8 key"), tr("Remove failed!"));
  if (!CreateOwnerOnly(pk8)) return Fail(title, tr("Failed!"));
  outputs_.AddTemporary(pk8);
  if (!Step(wf::cmd::OpensslPemToPk8(tools_, key, pk8), title)) return false;
  if (!IsOwnerOnlyFile(pk8)) return Fail(title, tr("Failed! pk8 key file is not exist!"));
  Logged(tr("pk8 key:"), pk8);
  return true;
}

bool Run::PrepareWorkFolder() {
  wf::PageWorkFolder& folder = s_.workFolder;
  // The folder is used as it is only while it is the one the package choice
  // made and holds what it unpacked: a run that stopped left its files there
  // (the ramdisk, the rootfs, a half-made blob), and the next run starts
  // from the package, in a new folder of the page's own.
  const bool bUnpacked = folder.IsFresh(s_.workPath);
  folder.bUnpacked = false;
  if (bUnpacked) return true;
  // The outputs keep the names of the package choice, which the page shows.
  const QString old = folder.path;
  QString failed;
  switch (wf::RenewPageWorkFolder(folder, s_.packageDir)) {
    case wf::Renewal::kMade:
      s_.workPath = folder.path;
      return page_.UnpackPackage(*steps_, true);
    case wf::Renewal::kOldStays:
      failed = old;
      break;
    case wf::Renewal::kNotMade:
      s_.workPath.clear();
      failed = s_.packageDir + folder.stamp;
      break;
  }
  return FailRed(tr("Create work path %1 failed").arg(failed), tr("Create work path"),
                 tr("Failed! "));
}

bool Run::CheckOtaSigningPair() {
  return wf::CheckOtaSigningPair(host_, *steps_, s_.otaPemPath, s_.otaPk8Path, s_.workPath,
                                 tr("Sign verity package zip"));
}

bool Run::UnpackBootImage() {
  const QString& boot = s_.bootDir;
  const QString title = tr("Unpack boot image");
  const wf::ToolStep unpack = wf::cmd::UnpackBootImage(tools_, s_.bootImgPath, boot);
  if (!QDir().mkpath(boot)) {
    host_.Log(unpack.logLine);
    return Fail(title, tr("Create output path failed!"));
  }
  if (!Step(unpack, title)) return false;
  s_.ramdiskImgPath = boot + QStringLiteral("/ramdisk.img");
  if (!Check(s_.ramdiskImgPath, title, tr("Failed! Ram disk img not exists!"), tr("ramdisk.img:")))
    return false;
  s_.ramdiskGzPath = boot + QStringLiteral("/ramdisk.gz");
  if (!QFile::rename(s_.ramdiskImgPath, s_.ramdiskGzPath))
    return Fail(tr("Rename ramdisk"), tr("Rename ramdisk failed!"));
  Logged(tr("ramdisk.gz:"), s_.ramdiskGzPath);
  const QString gunzipTitle = tr("Unpack gzip image");
  if (!Step(wf::cmd::Gunzip(tools_, s_.ramdiskGzPath), gunzipTitle)) return false;
  s_.ramdiskPath = boot + QStringLiteral("/ramdisk");
  if (!Check(s_.ramdiskPath, gunzipTitle, tr("Failed! ramdisk not exists!"), tr("ramdisk:")))
    return false;
  s_.rootfsDir = boot + QStringLiteral("/rootfs");
  if (!MakeFolder(s_.rootfsDir, title, tr("Create rootfs output path failed!"))) return false;

  // The ramdisk came with the package: every name must stay inside rootfs.
  const QString cpioTitle = tr("Unpack ramdisk");
  std::string reason;
  if (!CheckRamdiskArchive(QFile::encodeName(s_.ramdiskPath).toStdString(), &reason))
    return FailRed(tr("Ramdisk refused: %1").arg(QString::fromStdString(reason)), cpioTitle,
                   tr("Failed!"));
  programFolder_ = steps_->WorkingDirectory();
  steps_->SetWorkingDirectory(s_.rootfsDir);
  return Step(wf::cmd::CpioExtractRamdisk(tools_), cpioTitle);
}

bool Run::ReplaceVerityKey() {
  // A link named verity_key is removed itself; the key is never written
  // through it.
  const QString target = s_.rootfsDir + QStringLiteral("/verity_key");
  if (NameTaken(target) && !QFile::remove(target))
    return Fail(tr("Remove verity_key"), tr("Remove Failed!"));
  if (!QFile::copy(s_.keySrcPath, target))
    return Fail(tr("Replace verity_key"), tr("Replace Failed!"));
  return true;
}

bool Run::RebuildBootImage() {
  const QString& boot = s_.bootDir;
  steps_->SetWorkingDirectory(boot);
  const QString cpioTitle = tr("Pack ramdisk.cpio");
  if (!Step(wf::cmd::MkBootFs(tools_, s_.rootfsDir), cpioTitle)) return false;
  s_.ramdiskCpioPath = boot + QStringLiteral("/ramdisk.cpio");
  if (!Check(s_.ramdiskCpioPath, cpioTitle, tr("Failed! ramdisk.cpio not exists!"),
             tr("ramdisk.cpio:")))
    return false;
  const QString gzipTitle = tr("Pack ramdisk.cpio.gz");
  if (!Step(wf::cmd::GzipRamdiskCpio(tools_), gzipTitle)) return false;
  s_.ramdiskCpioGzPath = boot + QStringLiteral("/ramdisk.cpio.gz");
  if (!Check(s_.ramdiskCpioGzPath, gzipTitle, tr("Failed! ramdisk.cpio.gz not exists!"),
             tr("ramdisk.cpio.gz:")))
    return false;

  const QString kernel = boot + QStringLiteral("/uImage");
  const QString dtb = boot + QStringLiteral("/kernel.dtb");
  s_.newBootImgPath = boot + QStringLiteral("/boot.img");
  const QString& newBoot = s_.newBootImgPath;
  const wf::ToolStep writer =
      wf::cmd::MakeBootImage(tools_, kernel, s_.ramdiskCpioGzPath, dtb, newBoot);
  host_.Log(writer.logLine);
  // The writer runs in this process, given its command line.
  std::vector<std::string> args = {QFile::encodeName(writer.program).toStdString()};
  for (const QString& arg : writer.arguments) args.push_back(QFile::encodeName(arg).toStdString());
  std::string messages;
  // The old boot image goes only when the writer made the new one.
  if (MakeBootImage(args, &messages) != kBootImageOk || !QFileInfo(newBoot).isFile())
    return FailRed(QString::fromLocal8Bit(messages.c_str()).trimmed(), tr("Make boot image"),
                   tr("Failed!"));
  if (!QFile::remove(s_.bootImgPath)) return Fail(tr("Remove kernel"), tr("Remove Failed!"));
  if (!QFile::copy(newBoot, s_.bootImgPath))
    return Fail(tr("Replace kernel"), tr("Replace Failed!"));
  return true;
}

bool Run::SignTable() {
  const QString& system = s_.systemDir;
  if (!MakeFolder(system, tr("Unpack system image"), tr("Create output path failed!")))
    return false;
  s_.tableSigPath = system + QStringLiteral("/table.encryption.bin");
  const QString& sig = s_.tableSigPath;
  if (b51_) {
    const QString title = tr("Sign verity table bin");
    if (!Step(wf::cmd::VeritySignTable(tools_, s_.tablePath, s_.pk8Path, sig), title)) return false;
    // The clear key has served its one purpose.
    outputs_.RemoveTemporary(s_.pk8Path);
    if (!Check(sig, title, tr("Failed! Signed table bin not exists!"), tr("EncryptedTable:")))
      return false;
  } else {
    const QString title = tr("Encrypt table.bin");
    if (!Step(wf::cmd::OpensslSignTable(tools_, s_.keyPath, sig, s_.tablePath), title))
      return false;
    if (!Check(sig, title, tr("Failed! table.encryption.bin not exists!"), tr("EncryptedTable:")))
      return false;
  }
  s_.mergedTablePath = system + QStringLiteral("/table.merge.bin");
  const QString& merged = s_.mergedTablePath;
  const QString title = tr("Merge encrypted table");
  if (!Step(wf::cmd::MkVerity(tools_, sig, s_.tablePath, merged), title)) return false;
  return Check(merged, title, tr("Failed! table.merge.bin not exists!"),
               b51_ ? tr("MergedTable:") : tr("MergeTable:"));
}

bool Run::WriteBlob() {
  const QString& system = s_.systemDir;
  s_.blobPath =
      system + (b51_ ? QStringLiteral("/append.bin") : QStringLiteral("/table.raw.hash.bin"));
  if (!b51_) steps_->SetWorkingDirectory(system);
  const QString blobTitle = b51_ ? tr("append.bin") : tr("Open table.raw.hash.bin");
  const BlobResult result = WriteVerityBlob(s_.blobPath, s_.mergedTablePath, s_.hashTreePath);
  if (!b51_) steps_->SetWorkingDirectory(programFolder_);
  switch (result) {
    case BlobResult::kOk:
      return true;
    case BlobResult::kOpenBlob:
      return Fail(blobTitle, tr("Open failed!"));
    case BlobResult::kOpenTable:
      return Fail(tr("Open table.merge.bin"), tr("Open failed!"));
    case BlobResult::kReadTable:
      return Fail(tr("Open table.merge.bin"), tr("Read failed!"));
    case BlobResult::kOpenHash:
      return Fail(tr("Open system.img.raw.hash"), tr("Open failed!"));
    case BlobResult::kReadHash:
      return Fail(tr("Open system.img.raw.hash"), tr("Read failed!"));
    case BlobResult::kWriteBlob:
      return Fail(blobTitle, tr("Write failed!"));
  }
  return false;
}

bool Run::UpdateSystemImage() {
  const QString& systemImg = s_.systemImgPath;
  const QString& blob = s_.blobPath;
  if (b51_ && s_.mode == kOtaPackage)
    return Step(wf::cmd::PackerUpdateBlockImage(tools_, systemImg, s_.transferListPath, blob),
                tr("Merge encrypted table"));
  return Step(wf::cmd::PackerAppendToSystem(tools_, systemImg, blob),
              b51_ ? tr("Append sytem image") : tr("Packing system & hash"));
}

bool Run::RepackImage() {
  const QString title = tr("Packing Quarvel burning image");
  steps_->SetWorkingDirectory(s_.packageDir);
  if (!Step(wf::cmd::PackerRepack(tools_, s_.imageCfgPath, s_.workPath, s_.outPath), title))
    return false;
  return Check(s_.outPath, title, tr("Failed!Verity burning image not exists!"),
               tr("BurningImage:"));
}

bool Run::UpdateOtaPackage() {
  // The unsigned package is made in the work folder: what signapk signs is
  // what this run put in, and nothing beside the package is touched.
  const QString out = InWorkFolder(s_.outPath);
  if (b51_) steps_->SetWorkingDirectory(s_.packageDir);
  // The copy of a package of gigabytes runs on a runner's thread under the
  // dialog; it refuses to replace a file already at the unsigned name.
  if (steps_->Copy(s_.packagePath, out) != 0)
    return Fail(tr("Copy new zip"), tr("Start Copy process failed!"));
  // The unsigned package is only a step on the way to the signed one.
  outputs_.AddTemporary(out);
  if (!Step(wf::cmd::SevenZipUpdateFile(tools_, out, s_.newBootImgPath, true),
            tr("Update zip's boot.img")) ||
      !Step(wf::cmd::SevenZipUpdateFile(tools_, out, s_.systemImgPath, true),
            tr("Update zip's system.img")))
    return false;
  if (b51_ && !Step(wf::cmd::SevenZipUpdateFile(tools_, out, s_.transferListPath, false),
                    tr("Update zip's systemfilelist")))
    return false;
  if (!Step(wf::cmd::SevenZipDeleteSystem(tools_, out), tr("Delete zip's system dir")))
    return false;
  if (!CheckOtaPackage(out)) return false;
  if (!SignOtaPackage(out)) return false;
  outputs_.RemoveTemporary(out);
  return true;
}

// 7-Zip said it replaced the entries; the package is signed only when its
// root holds each of them as it stands in the work folder and no "system"
// folder is left.
bool Run::CheckOtaPackage(const QString& out) {
  QByteArray listing;
  const QString deleteTitle = tr("Delete zip's system dir");
  if (!Step(wf::cmd::SevenZipList(tools_, out, &listing), deleteTitle)) return false;
  const QList<wf::PackageEntry> entries = wf::ParsePackageListing(listing);
  QList<QPair<QString, QString>> put = {{s_.newBootImgPath, tr("Update zip's boot.img")},
                                        {s_.systemImgPath, tr("Update zip's system.img")}};
  if (b51_) put.append({s_.transferListPath, tr("Update zip's systemfilelist")});
  for (const auto& p : put) {
    const QString notPut = wf::FirstEntryNotAsPut(entries, {p.first});
    if (!notPut.isEmpty())
      return FailRed(tr("%1 is not at the root of %2 as it was put in").arg(notPut, out), p.second,
                     tr("Failed!"));
  }
  for (const wf::PackageEntry& e : entries) {
    if (e.path == QLatin1String("system") || e.path.startsWith(QLatin1String("system/")))
      return FailRed(tr("%1 still holds %2").arg(out, e.path), deleteTitle, tr("Failed!"));
  }
  return true;
}

// signapk writes into the work folder, and the signed output takes that
// file once it is complete: a failed signing leaves no file, and a package
// an earlier run signed under the same name stays as it was.
bool Run::SignOtaPackage(const QString& unsignedZip) {
  const QString& signedZip = s_.signedZipPath;
  const QString title = tr("Sign verity package zip");
  const QString partial = InWorkFolder(signedZip);
  if (NameTaken(partial) && !QFile::remove(partial)) return Fail(title, tr("Sign failed!"));
  outputs_.AddTemporary(partial);
  if (!Step(wf::cmd::SignApk(tools_, s_.otaPemPath, s_.otaPk8Path, unsignedZip, partial), title))
    return false;
  if (QFileInfo(partial).size() <= 0) return Fail(title, tr("Sign failed!"));
  outputs_.Stage(partial, signedZip, title, tr("Sign failed!"));
  if (!outputs_.Commit()) return false;
  Logged(b51_ ? tr("SignedPackage:") : tr("SignPackageZip:"), signedZip);
  return true;
}

bool Run::Execute() {
  if (!ConvertKey()) return false;
  // The clear PKCS#8 key goes into the work folder, so that comes first.
  if (!PrepareWorkFolder()) return false;
  if (b51_ && !MakePk8()) return false;
  if (s_.mode == kOtaPackage && !CheckOtaSigningPair()) return false;
  if (!UnpackBootImage() || !ReplaceVerityKey() || !RebuildBootImage()) return false;
  if (!SignTable() || !WriteBlob() || !UpdateSystemImage()) return false;
  if (s_.mode == kBurningImage ? !RepackImage() : !UpdateOtaPackage()) return false;
  host_.Information(tr("Dm-verity"), tr("Success!"));
  wf::RemovePageWorkFolder(s_.workFolder);
  return true;
}

}  // namespace

void VerityPage::Encrypt() {
  Run run(host_, *this);
  run.Execute();
}

}  // namespace verity
