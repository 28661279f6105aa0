// The Encrypt slots of the two dm-verity pages: the verity key converted for
// the ramdisk, the boot image rebuilt around it, the verity table signed and
// merged, the blob put into the system image, and the burning image repacked
// or the OTA package updated and signed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "dialog_seams.h"
#include "keystamp_rdn.h"
#include "make_boot_image.h"
#include "platform.h"
#include "qqvlwaiting.h"
#include "ramdisk_check.h"
#include "startup.h"
#include "verity_blob.h"
#include "verity_page.h"

namespace verity {

namespace {

QString Tr(const char* text) { return Keystamp_RDN::tr(text); }

// An entry that exists, or a link (also a dangling one) standing in its place.
bool NameTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// The clear PKCS#8 copy of the verity key exists only between its making
// and the signing step: whatever ends the run removes it.
class ClearKeyFile {
 public:
  ~ClearKeyFile() { Remove(); }
  void Set(const QString& path) { path_ = path; }
  void Remove() {
    if (!path_.isEmpty()) QFile::remove(path_);
    path_.clear();
  }

 private:
  QString path_;
};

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

// One Encrypt run: the page, its waiting dialog "Verity encrypt" and the
// one process every step starts its tool with (its working folder and
// environment carry from step to step).
class Run {
 public:
  Run(Keystamp_RDN& w, VerityPage& page) : w_(w), page_(page), waiting_(&w), proc_(&w) {
    QQvlWaiting::PrepareStepDialog(&waiting_, Tr("Verity encrypt"));
  }

  bool Execute();

 private:
  bool Tool(const QString& program, const QStringList& args, const QString& logLine,
            QProcess::ProcessChannel channel, const char* title) {
    return w_.ExcToolWithWaiting(&proc_, &waiting_, program, args, logLine, channel, Tr(title),
                                 Tr("Failed!")) == 0;
  }
  bool Java(const QString& jar, const QStringList& args, const char* title) {
    return w_.ExcJavaWithWaiting(&proc_, &waiting_, jar, args, Tr(title), Tr("Failed!")) == 0;
  }
  bool Check(const QString& path, const char* title, const char* message, const char* label) {
    if (!QFileInfo::exists(path)) return Fail(title, message);
    w_.AppendLog(Tr(label));
    w_.AppendLog(path);
    return true;
  }
  bool Fail(const char* title, const char* text) {
    seams::Critical(&w_, Tr(title), Tr(text));
    return false;
  }
  bool FailRed(const QString& line, const char* title, const char* text) {
    w_.ui.outMsgEdit->setTextColor(g_colorRed);
    w_.AppendLog(line);
    w_.ui.outMsgEdit->setTextColor(g_colorBlack);
    return Fail(title, text);
  }
  bool MakeFolder(const QString& path, const char* title, const char* text) {
    return QDir().mkpath(path) || Fail(title, text);
  }

  bool ConvertKey();
  bool MakePk8();
  bool PrepareWorkFolder();
  bool UnpackBootImage();
  bool ReplaceVerityKey();
  bool RebuildBootImage();
  bool SignTable();
  bool WriteBlob();
  bool UpdateSystemImage();
  bool RepackImage();
  bool UpdateOtaPackage();

  Keystamp_RDN& w_;
  VerityPage& page_;
  QQvlWaiting waiting_;
  platform::QChildProcess proc_;
  ClearKeyFile clearKey_;
  QString programFolder_;  // the process's working folder before the ramdisk steps
};

bool Run::ConvertKey() {
  const QString& conv = *page_.convKeyPath;
  if (NameTaken(conv) && !QFile::remove(conv))
    return Fail("Remove old verity key", "Remove failed!");
  if (!Tool(w_.m_strKeyConvTool, {*page_.keyPath, conv},
            Tr("CMD: %1 %2 %3").arg(w_.m_strKeyConvTool, *page_.keyPath, conv),
            QProcess::StandardOutput, "Generate verity key"))
    return false;
  if (!Check(conv, "Generate verity key", "Failed! verity key file is not exist!", "VerityKey:"))
    return false;
  *page_.keySrcPath = conv;
  return true;
}

bool Run::MakePk8() {
  const QString& key = *page_.keyPath;
  QString& pk8 = *page_.pk8Path;
  pk8 = key + QStringLiteral(".pk8");
  if (NameTaken(pk8) && !QFile::remove(pk8)) return Fail("Remove old pk8 key", "Remove failed!");
  if (!CreateOwnerOnly(pk8)) return Fail("Generate pk8 key", "Failed!");
  clearKey_.Set(pk8);
  // An empty pass phrase on the command line: an encrypted key fails at
  // once instead of waiting for an answer on a terminal.
  if (!Tool(w_.m_strOpensslTool,
            {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-inform"),
             QStringLiteral("PEM"), QStringLiteral("-outform"), QStringLiteral("DER"),
             QStringLiteral("-in"), key, QStringLiteral("-out"), pk8, QStringLiteral("-nocrypt"),
             QStringLiteral("-passin"), QStringLiteral("pass:")},
            Tr("CMD: %1 pkcs8 -topk8 -inform PEM -outform DER -in %2 -out %3 -nocrypt")
                .arg(w_.m_strOpensslTool, key, pk8),
            QProcess::StandardError, "Generate pk8 key"))
    return false;
  if (!IsOwnerOnlyFile(pk8)) return Fail("Generate pk8 key", "Failed! pk8 key file is not exist!");
  w_.AppendLog(Tr("pk8 key:"));
  w_.AppendLog(pk8);
  return true;
}

bool Run::PrepareWorkFolder() {
  QString& work = *page_.workPath;
  bool bUnpack = false;
  if (work.isEmpty()) {
    // The same package was chosen again: its work folder is gone, so the
    // package is unpacked afresh, into a folder named by the time stamp.
    work = *page_.packageDir + w_.m_strTimeStamp;
    bUnpack = true;
  }
  if (QFileInfo(work).isDir() && !bUnpack) return true;
  QDir().mkpath(work);
  if (!QFileInfo(work).isDir()) {
    w_.ui.outMsgEdit->setTextColor(g_colorRed);
    w_.AppendLog(Tr("Create work path %1 failed").arg(work));
    w_.ui.outMsgEdit->setTextColor(g_colorBlack);
    return Fail("Create work path", "Failed! ");
  }
  return UnpackPackage(w_, page_, &proc_, &waiting_, work, w_.m_strTimeStamp, true);
}

bool Run::UnpackBootImage() {
  const QString& boot = *page_.bootDir;
  const QString logLine =
      Tr("CMD: %1 -i %2 -o %3").arg(w_.m_strUnpackBootImgTool, *page_.bootImgPath, boot);
  if (!QDir().mkpath(boot)) {
    w_.AppendLog(logLine);
    return Fail("Unpack boot image", "Create output path failed!");
  }
  if (!Tool(w_.m_strUnpackBootImgTool,
            {QStringLiteral("-i"), *page_.bootImgPath, QStringLiteral("-o"), boot}, logLine,
            QProcess::StandardOutput, "Unpack boot image"))
    return false;
  *page_.ramdiskImgPath = boot + QStringLiteral("/ramdisk.img");
  if (!Check(*page_.ramdiskImgPath, "Unpack boot image", "Failed! Ram disk img not exists!",
             "ramdisk.img:"))
    return false;
  *page_.ramdiskGzPath = boot + QStringLiteral("/ramdisk.gz");
  if (!QFile::rename(*page_.ramdiskImgPath, *page_.ramdiskGzPath))
    return Fail("Rename ramdisk", "Rename ramdisk failed!");
  w_.AppendLog(Tr("ramdisk.gz:"));
  w_.AppendLog(*page_.ramdiskGzPath);
  if (!Tool(w_.m_strGzipTool, {QStringLiteral("-d"), *page_.ramdiskGzPath},
            Tr("CMD: %1 -d %2").arg(w_.m_strGzipTool, *page_.ramdiskGzPath),
            QProcess::StandardOutput, "Unpack gzip image"))
    return false;
  *page_.ramdiskPath = boot + QStringLiteral("/ramdisk");
  if (!Check(*page_.ramdiskPath, "Unpack gzip image", "Failed! ramdisk not exists!", "ramdisk:"))
    return false;
  *page_.rootfsDir = boot + QStringLiteral("/rootfs");
  if (!MakeFolder(*page_.rootfsDir, "Unpack boot image", "Create rootfs output path failed!"))
    return false;

  // The ramdisk came with the package: every name must stay inside rootfs.
  std::string reason;
  if (!CheckRamdiskArchive(QFile::encodeName(*page_.ramdiskPath).toStdString(), &reason))
    return FailRed(Tr("Ramdisk refused: %1").arg(QString::fromStdString(reason)),
                   "Unpack ramdisk", "Failed!");
  programFolder_ = proc_.workingDirectory();
  proc_.setWorkingDirectory(*page_.rootfsDir);
  return Tool(w_.m_strCpioTool,
              {QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("../ramdisk"),
               QStringLiteral("--no-absolute-filenames")},
              Tr("CMD: %1 -i -F ../ramdisk").arg(w_.m_strCpioTool), QProcess::StandardError,
              "Unpack ramdisk");
}

bool Run::ReplaceVerityKey() {
  // A link named verity_key is removed itself; the key is never written
  // through it.
  const QString target = *page_.rootfsDir + QStringLiteral("/verity_key");
  if (NameTaken(target) && !QFile::remove(target))
    return Fail("Remove verity_key", "Remove Failed!");
  if (!QFile::copy(*page_.keySrcPath, target)) return Fail("Replace verity_key", "Replace Failed!");
  return true;
}

bool Run::RebuildBootImage() {
  const QString& boot = *page_.bootDir;
  proc_.setWorkingDirectory(boot);
  if (!Tool(w_.m_strMkBootFsTool, {*page_.rootfsDir},
            Tr("CMD: %1 %2").arg(w_.m_strMkBootFsTool, *page_.rootfsDir), QProcess::StandardError,
            "Pack ramdisk.cpio"))
    return false;
  *page_.ramdiskCpioPath = boot + QStringLiteral("/ramdisk.cpio");
  if (!Check(*page_.ramdiskCpioPath, "Pack ramdisk.cpio", "Failed! ramdisk.cpio not exists!",
             "ramdisk.cpio:"))
    return false;
  if (!Tool(w_.m_strGzipTool, {QStringLiteral("-9"), QStringLiteral("ramdisk.cpio")},
            Tr("CMD: %1 -9 ramdisk.cpio").arg(w_.m_strGzipTool), QProcess::StandardOutput,
            "Pack ramdisk.cpio.gz"))
    return false;
  *page_.ramdiskCpioGzPath = boot + QStringLiteral("/ramdisk.cpio.gz");
  if (!Check(*page_.ramdiskCpioGzPath, "Pack ramdisk.cpio.gz",
             "Failed! ramdisk.cpio.gz not exists!", "ramdisk.cpio.gz:"))
    return false;

  const QString kernel = boot + QStringLiteral("/uImage");
  const QString dtb = boot + QStringLiteral("/kernel.dtb");
  *page_.newBootImgPath = boot + QStringLiteral("/boot.img");
  const QString& newBoot = *page_.newBootImgPath;
  w_.AppendLog(Tr("CMD: %1 --kernel %2 --base 0x0 --kernel_offset 0x1080000 --ramdisk %3 "
                  "--second %4 --output %5")
                   .arg(w_.m_strMkBootImgTool, kernel, *page_.ramdiskCpioGzPath, dtb, newBoot));
  const auto local = [](const QString& s) { return QFile::encodeName(s).toStdString(); };
  const std::vector<std::string> args = {
      local(w_.m_strMkBootImgTool), "--kernel", local(kernel), "--base", "0x0",
      "--kernel_offset", "0x1080000", "--ramdisk", local(*page_.ramdiskCpioGzPath),
      "--second", local(dtb), "--output", local(newBoot)};
  std::string messages;
  // The old boot image goes only when the writer made the new one.
  if (MakeBootImage(args, &messages) != kBootImageOk || !QFileInfo(newBoot).isFile())
    return FailRed(QString::fromLocal8Bit(messages.c_str()).trimmed(), "Make boot image",
                   "Failed!");
  if (!QFile::remove(*page_.bootImgPath)) return Fail("Remove kernel", "Remove Failed!");
  if (!QFile::copy(newBoot, *page_.bootImgPath)) return Fail("Replace kernel", "Replace Failed!");
  return true;
}

bool Run::SignTable() {
  const QString& system = *page_.systemDir;
  if (!MakeFolder(system, "Unpack system image", "Create output path failed!")) return false;
  *page_.tableSigPath = system + QStringLiteral("/table.encryption.bin");
  const QString& sig = *page_.tableSigPath;
  if (page_.b51) {
    if (!Java(w_.m_strVeritySignerJar, {*page_.tablePath, *page_.pk8Path, sig},
              "Sign verity table bin"))
      return false;
    // The clear key has served its one purpose.
    clearKey_.Remove();
    if (!Check(sig, "Sign verity table bin", "Failed! Signed table bin not exists!",
               "EncryptedTable:"))
      return false;
  } else {
    if (!Tool(w_.m_strOpensslTool,
              {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-sign"),
               *page_.keyPath, QStringLiteral("-passin"), QStringLiteral("pass:"),
               QStringLiteral("-out"), sig, *page_.tablePath},
              Tr("CMD: %1 dgst -sha1 -sign %2 -out %3 %4")
                  .arg(w_.m_strOpensslTool, *page_.keyPath, sig, *page_.tablePath),
              QProcess::StandardError, "Encrypt table.bin"))
      return false;
    if (!Check(sig, "Encrypt table.bin", "Failed! table.encryption.bin not exists!",
               "EncryptedTable:"))
      return false;
  }
  *page_.mergedTablePath = system + QStringLiteral("/table.merge.bin");
  const QString& merged = *page_.mergedTablePath;
  if (!Tool(w_.m_strMkVerityTool, {sig, *page_.tablePath, merged},
            Tr("CMD: %1 %2 %3 %4").arg(w_.m_strMkVerityTool, sig, *page_.tablePath, merged),
            QProcess::StandardError, "Merge encrypted table"))
    return false;
  return Check(merged, "Merge encrypted table", "Failed! table.merge.bin not exists!",
               page_.b51 ? "MergedTable:" : "MergeTable:");
}

bool Run::WriteBlob() {
  const QString& system = *page_.systemDir;
  *page_.blobPath = system + (page_.b51 ? QStringLiteral("/append.bin")
                                        : QStringLiteral("/table.raw.hash.bin"));
  if (!page_.b51) proc_.setWorkingDirectory(system);
  const char* blobTitle = page_.b51 ? "append.bin" : "Open table.raw.hash.bin";
  const BlobResult result =
      WriteVerityBlob(*page_.blobPath, *page_.mergedTablePath, *page_.hashTreePath);
  if (!page_.b51) proc_.setWorkingDirectory(programFolder_);
  switch (result) {
    case BlobResult::kOk: return true;
    case BlobResult::kOpenBlob: return Fail(blobTitle, "Open failed!");
    case BlobResult::kOpenTable: return Fail("Open table.merge.bin", "Open failed!");
    case BlobResult::kReadTable: return Fail("Open table.merge.bin", "Read failed!");
    case BlobResult::kOpenHash: return Fail("Open system.img.raw.hash", "Open failed!");
    case BlobResult::kReadHash: return Fail("Open system.img.raw.hash", "Read failed!");
    case BlobResult::kWriteBlob: return Fail(blobTitle, "Write failed!");
  }
  return false;
}

bool Run::UpdateSystemImage() {
  const QString& packer = w_.m_strImagePackTool;
  const QString& systemImg = *page_.systemImgPath;
  const QString& blob = *page_.blobPath;
  if (page_.b51 && *page_.mode == 1)
    return Tool(packer, {QStringLiteral("-nd"), systemImg, *page_.transferListPath, blob},
                Tr("CMD: %1 -nd %2 %3 %4").arg(packer, systemImg, *page_.transferListPath, blob),
                QProcess::StandardOutput, "Merge encrypted table");
  return Tool(packer, {QStringLiteral("-dm"), systemImg, blob},
              Tr("CMD: %1 -dm %2 %3").arg(packer, systemImg, blob), QProcess::StandardOutput,
              page_.b51 ? "Append sytem image" : "Packing system & hash");
}

bool Run::RepackImage() {
  const QString& packer = w_.m_strImagePackTool;
  proc_.setWorkingDirectory(*page_.packageDir);
  if (!Tool(packer, {QStringLiteral("-r"), *page_.imageCfgPath, *page_.workPath, *page_.outPath},
            Tr("CMD: %1 -r %2 %3 %4")
                .arg(packer, *page_.imageCfgPath, *page_.workPath, *page_.outPath),
            QProcess::StandardOutput, "Packing Quarvel burning image"))
    return false;
  return Check(*page_.outPath, "Packing Quarvel burning image",
               "Failed!Verity burning image not exists!", "BurningImage:");
}

bool Run::UpdateOtaPackage() {
  const QString& zip = w_.m_str7zTool;
  const QString& out = *page_.outPath;
  if (page_.b51) proc_.setWorkingDirectory(*page_.packageDir);
  if (!QFile::copy(*page_.packagePath, out)) return Fail("Copy new zip", "Start Copy process failed!");
  const auto update = [&](const QString& file, const char* title, const QString& logLine) {
    return Tool(zip, {QStringLiteral("u"), out, file, QStringLiteral("-y"), QStringLiteral("-ssc")},
                logLine, QProcess::StandardOutput, title);
  };
  const QString updateLine = Tr("CMD: %1 u %2 %3 -y -ssc");
  if (!update(*page_.newBootImgPath, "Update zip's boot.img",
              updateLine.arg(zip, out, *page_.newBootImgPath)))
    return false;
  if (!update(*page_.systemImgPath, "Update zip's system.img",
              updateLine.arg(zip, out, *page_.systemImgPath)))
    return false;
  if (page_.b51 &&
      !update(*page_.transferListPath, "Update zip's systemfilelist",
              Tr("CMD: %1 u %2 %3").arg(zip, out, *page_.transferListPath)))
    return false;
  if (!Tool(zip,
            {QStringLiteral("d"), out, QStringLiteral("system"), QStringLiteral("-y"),
             QStringLiteral("-ssc")},
            Tr("CMD: %1 d %2 system -y -ssc").arg(zip, out), QProcess::StandardOutput,
            "Delete zip's system dir"))
    return false;
  const QString& signedZip = *page_.signedZipPath;
  if (!Java(w_.m_strSignApkJar,
            {QStringLiteral("-w"), *page_.otaPemPath, *page_.otaPk8Path, out, signedZip},
            "Sign verity package zip"))
    return false;
  if (!Check(signedZip, "Sign verity package zip", "Sign failed!",
             page_.b51 ? "SignedPackage:" : "SignPackageZip:"))
    return false;
  if (QFileInfo::exists(out)) QFile::remove(out);
  return true;
}

bool Run::Execute() {
  if (!ConvertKey()) return false;
  if (page_.b51 && !MakePk8()) return false;
  if (!PrepareWorkFolder()) return false;
  if (!UnpackBootImage() || !ReplaceVerityKey() || !RebuildBootImage()) return false;
  if (!SignTable() || !WriteBlob() || !UpdateSystemImage()) return false;
  if (*page_.mode == 0 ? !RepackImage() : !UpdateOtaPackage()) return false;
  seams::Information(&w_, Tr("Dm-verity"), Tr("Success!"));
  if (!page_.workPath->isEmpty()) Keystamp_RDN::RemoveDirTree(*page_.workPath);
  return true;
}

}  // namespace

void EncryptPage(Keystamp_RDN& w, VerityPage& page) {
  Run run(w, page);
  run.Execute();
}

}  // namespace verity
