// Fixtures of the dm-verity tests: the tools of the application's bin folder
// run from argument lists, the independent checker script, and a firmware
// with a boot image (kernel, ramdisk tree with links, device tree) and a
// system partition, packed as a burning image and as 4.4 and 5.1/6.0 OTA
// packages.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "files.h"
#include "make_boot_image.h"
#include "process_runner.h"

namespace vfix {

// Tool paths are fixed at build time from the application folder, so every fixture runs the tools
// shipped in its bin folder rather than any on the search path.
inline QString Bin(const QString& name) { return QStringLiteral(KS_APP_DIR "/bin/") + name; }
inline QString Checker() { return QStringLiteral(KS_SOURCE_DIR "/keystamp/tests/verity_check.py"); }

// Standard output and standard error apart: the checker prints its JSON on
// standard output.
using Result = qtsupport::ProcessResult;

// An empty `cwd` is passed through unchanged to the runner, which picks the working folder.
inline Result Run(const QString& program, const QStringList& args, const QString& cwd = QString()) {
  return qtsupport::RunProcess(program, args, cwd, qtsupport::Channels::kSeparate);
}

inline Result Check(const QStringList& args) {
  return qtsupport::PythonScript(Checker(), args, qtsupport::Channels::kSeparate);
}

// `error` is written only when the checker exits non-zero, so the caller must pass a valid pointer
// whenever a failure is possible. The output is still parsed then; output that is not a JSON
// object yields an empty object.
inline QJsonObject CheckJson(const QStringList& args, QString* error) {
  const Result r = Check(args);
  if (r.status != 0) *error = QString::fromUtf8(r.err + r.out);
  return QJsonDocument::fromJson(r.out).object();
}

using qtsupport::ReadAll;
using qtsupport::WriteAll;

// Bytes that differ from run to run only by `seed`.
inline QByteArray Pattern(int size, int seed) {
  // Deterministic xorshift bytes: the same size and seed always give the same content, and
  // different seeds give the fixture's files distinct content.
  QByteArray b(size, '\0');
  quint32 x = 2463534242u + static_cast<quint32>(seed);
  for (int i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte keeps only the low eight bits of the state after the three shifts.
    b[i] = static_cast<char>(x);
  }
  return b;
}

// The tools a fixture needs that the build may lack.
inline QString MissingTool() {
  // Checked in list order, and the first absent name is returned, so a caller can report one tool
  // at a time.
  const QStringList need = {"QvlImagePack.exe", "7z.exe",       "gzip.exe",      "cpio.exe",
                            "openssl.exe",      "keyconv.exe",  "unpackbootimg.exe",
                            "mkbootfs.exe",     "mkverity.exe", "VeritySigner.jar",
                            "signapk.jar"};
  for (const QString& t : need)
    if (!QFileInfo::exists(Bin(t))) return t;
  // signapk is also needed from the system location outside the bin folder.
  if (!QFileInfo::exists(QStringLiteral("/usr/share/signapk/signapk.jar")))
    return QStringLiteral("Debian's signapk");
  // An empty string means every tool was found.
  return QString();
}

// Keys made once: the verity key, an encrypted copy, the OTA signing pair.
struct Keys {
  QString dir;
  QString verityPem, verityPub, encryptedPem, otaPem, otaPk8;
  QString error;

  bool Make(const QString& folder) {
    dir = folder;
    QDir().mkpath(dir);
    verityPem = dir + "/verity.pem";
    verityPub = dir + "/verity.pub.pem";
    encryptedPem = dir + "/encrypted.pem";
    otaPem = dir + "/ota.x509.pem";
    otaPk8 = dir + "/ota.pk8";
    const QString openssl = QStringLiteral("openssl");
    // The steps depend on their order: the public key and the encrypted copy read `verityPem`, and
    // the pkcs8 step converts the `ota.key` that the req step writes. The OTA key is stored
    // unencrypted in DER form.
    const QList<QStringList> steps = {
        {"genrsa", "-out", verityPem, "2048"},
        {"rsa", "-in", verityPem, "-pubout", "-out", verityPub},
        {"rsa", "-in", verityPem, "-aes256", "-passout", "pass:secret", "-out", encryptedPem},
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ota.key", "-out",
         otaPem, "-days", "2", "-subj", "/CN=keystamp test"},
        {"pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER", "-nocrypt", "-in",
         dir + "/ota.key", "-out", otaPk8}};
    for (const QStringList& s : steps) {
      // openssl is run by plain name, so it is found on the search path, not in the bin folder.
      const Result r = Run(openssl, s);
      if (r.status != 0) {
        // Stops at the first failing step and records its command line and standard error; later
        // paths may then name files that were never written.
        error = s.join(' ') + ": " + QString::fromUtf8(r.err);
        return false;
      }
    }
    return true;
  }
};

// One firmware in its own folder.
struct Firmware {
  QString dir;
  QString sentinelDir, sentinelFile;  // what the ramdisk's links point at
  QString kernel, dtb, ramdiskCpio, ramdiskGz, bootImg, systemData, bootloader;
  QString hashTree, table;            // verity files of the system data
  QString image, ota44, ota51;        // the packages
  QString blockData, blockList, blockHashTree, blockTable;
  QString error;

  bool Fail(const QString& what, const Result& r) {
    // Both streams are kept, since tools may report failures on either one.
    error = what + ": " + QString::fromUtf8(r.err + r.out);
    return false;
  }

  // extraEntries: crafted cpio entries appended to the ramdisk;
  // keyAsLink: the ramdisk's verity_key is a link to the sentinel file.
  bool Make(const QString& folder, const QStringList& extraEntries = {}, bool keyAsLink = false) {
    dir = folder;
    sentinelDir = dir + "/outside";
    sentinelFile = sentinelDir + "/keep.txt";
    WriteAll(sentinelFile, "outside the work folder\n");
    const QString tree = dir + "/src/rootfs";
    WriteAll(tree + "/init.rc", "on init\n    mount rootfs\n");
    WriteAll(tree + "/sbin/adbd", Pattern(700, 1));
    QFile::setPermissions(tree + "/sbin/adbd", QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadGroup |
                                                   QFile::ExeGroup);
    QDir().mkpath(tree + "/sys");
    // `vendor` points at a folder outside the tree, and `dangling` points nowhere. Together with
    // an optional linked `verity_key`, these let the tests check that unpacking follows no link
    // out of the work folder.
    QFile::link(sentinelDir, tree + "/vendor");
    QFile::link(QStringLiteral("/nonexistent/target"), tree + "/dangling");
    if (keyAsLink)
      QFile::link(sentinelFile, tree + "/verity_key");
    else
      WriteAll(tree + "/verity_key", Pattern(1036, 2));

    kernel = dir + "/src/uImage";
    dtb = dir + "/src/kernel.dtb";
    ramdiskCpio = dir + "/src/ramdisk.cpio";
    ramdiskGz = dir + "/src/ramdisk.cpio.gz";
    bootImg = dir + "/src/boot.img";
    systemData = dir + "/src/system.img";
    bootloader = dir + "/src/bootloader.img";
    WriteAll(kernel, Pattern(5000, 3));
    WriteAll(dtb, Pattern(300, 4));
    WriteAll(systemData, Pattern(40000, 5));
    WriteAll(bootloader, Pattern(3000, 6));
    // The checker builds the cpio from the tree and appends the crafted `extraEntries` after it.
    Result r = Check(QStringList{"mkcpio", ramdiskCpio, tree} + extraEntries);
    if (r.status != 0) return Fail("mkcpio", r);
    // `-n` leaves the name and time stamp out of the gzip header, so runs are reproducible. `-k`
    // keeps `ramdisk.cpio` and writes `ramdisk.cpio.gz`, which is the path held in `ramdiskGz`.
    r = Run("gzip", {"-9", "-n", "-k", ramdiskCpio});
    if (r.status != 0) return Fail("gzip", r);
    std::string messages;
    // MakeBootImage takes std::string arguments, so paths are converted to the file system's
    // encoding.
    const auto local = [](const QString& s) { return QFile::encodeName(s).toStdString(); };
    if (MakeBootImage({"mkbootimg", "--kernel", local(kernel), "--base", "0x0", "--kernel_offset",
                       "0x1080000", "--ramdisk", local(ramdiskGz), "--second", local(dtb),
                       "--output", local(bootImg)},
                      &messages) != kBootImageOk) {
      error = QString::fromStdString(messages);
      return false;
    }

    // The burning image: bootloader, boot, system.
    const QString parts = dir + "/src/parts";
    QDir().mkpath(parts);
    QFile::copy(bootloader, parts + "/bootloader.PARTITION");
    QFile::copy(bootImg, parts + "/boot.PARTITION");
    QFile::copy(systemData, parts + "/system.PARTITION");
    // `-c` writes the `image.cfg` that the `-r` pack step then reads from the same folder.
    r = Run(Bin("QvlImagePack.exe"), {"-c", parts});
    if (r.status != 0) return Fail("-c", r);
    image = dir + "/pkg/firmware.v1.img";
    QDir().mkpath(dir + "/pkg");
    r = Run(Bin("QvlImagePack.exe"), {"-r", parts + "/image.cfg", parts, image});
    if (r.status != 0) return Fail("-r", r);
    // Its verity files, as the packer describes them.
    const QString unpacked = dir + "/src/unpacked";
    // Unpacking the packed image is what produces the system hash tree and table that are recorded
    // next. Their names are those the packer writes.
    r = Run(Bin("QvlImagePack.exe"), {"-d", image, unpacked});
    if (r.status != 0) return Fail("-d", r);
    hashTree = unpacked + "/system.img.raw.hash";
    table = unpacked + "/table.bin";

    // The 4.4 OTA package.
    const QString script = dir + "/src/updater-script";
    WriteAll(script, "ui_print(\"update\");\n");
    ota44 = dir + "/pkg/ota44.v2.zip";
    // Each argument has the form `name=file`: the entry name inside the zip, then the file it
    // comes from.
    r = Check({"mkzip", ota44, "boot.img=" + bootImg, "system.img=" + systemData,
               "system/table.bin=" + table, "system/system.img.raw.hash=" + hashTree,
               "bootloader.img=" + bootloader,
               "META-INF/com/google/android/updater-script=" + script});
    if (r.status != 0) return Fail("mkzip 4.4", r);

    // The 5.1/6.0 OTA package: a block image of 10 blocks and its list.
    blockData = dir + "/src/system.new.dat";
    blockList = dir + "/src/system.transfer.list";
    // The block data is 40960 bytes, which is 10 blocks of 4096. The transfer list below describes
    // those same 10 blocks, starting from block 0.
    WriteAll(blockData, Pattern(10 * 4096, 7));
    WriteAll(blockList, "4\n10\n0\n0\nerase 2,0,10\nnew 2,0,10\n");
    const QString blockParts = dir + "/src/blockparts";
    QDir().mkpath(blockParts);
    QFile::copy(blockData, blockParts + "/system.PARTITION");
    // The block image goes through the same create, pack and unpack steps as the burning image,
    // only to obtain its verity files.
    r = Run(Bin("QvlImagePack.exe"), {"-c", blockParts});
    if (r.status != 0) return Fail("-c block", r);
    const QString blockImage = dir + "/src/block.img";
    r = Run(Bin("QvlImagePack.exe"), {"-r", blockParts + "/image.cfg", blockParts, blockImage});
    if (r.status != 0) return Fail("-r block", r);
    r = Run(Bin("QvlImagePack.exe"), {"-d", blockImage, blockParts + "/out"});
    if (r.status != 0) return Fail("-d block", r);
    // For the block image the packer names its verity files differently from the burning image's,
    // and the 5.1 package stores them under those names.
    blockHashTree = blockParts + "/out/verity.img";
    blockTable = blockParts + "/out/verity_table.bin";
    ota51 = dir + "/pkg/ota51.v3.zip";
    r = Check({"mkzip", ota51, "boot.img=" + bootImg, "system.new.dat=" + blockData,
               "system.transfer.list=" + blockList, "system/verity_table.bin=" + blockTable,
               "system/verity.img=" + blockHashTree, "bootloader.img=" + bootloader,
               "META-INF/com/google/android/updater-script=" + script});
    if (r.status != 0) return Fail("mkzip 5.1", r);
    // Every path field is set by the time this is reached. On any earlier failure `error` is set
    // and the remaining fields may be stale.
    return true;
  }
};

}  // namespace vfix
