// The Entire and Partition pages end to end through the application's bin
// folder: the image packer, the AVB script under Lua, 7-Zip, and Java with
// signapk, first with the engine stand-in, then with the real engine on
// inputs made as a release has them (real_engine_fixture.h). The results
// are checked from outside: the packer re-unpacks the image, openssl
// verifies the package's whole-file signature and decrypts and verifies the
// secured bootloader, short Python readers check the AVB footers, vbmeta and
// the layouts, and the engine's sigchk checks the bootloader against the
// run's SECURE_BOOT_SET.
#include <QCryptographicHash>
#include <QtTest>

#include "real_engine_fixture.h"
#include "workflow_fixture.h"
#include "workflow_support.h"

using fixture::Call;
using fixture::LogLines;

namespace {

const QString kAppBin = QStringLiteral(KS_APP_DIR "/bin");
const QString kImageFilter = QStringLiteral("Quarvel burnning image (*.img)");
const QString kOtaFilter = QStringLiteral("Quarvel OTA package (*.zip)");

QString AppBin(const QString& name) { return kAppBin + QLatin1Char('/') + name; }

QByteArray Read(const QString& path) { return stubs::ReadAll(path); }

using real::Python;
using real::Result;
using real::RunProcess;

// Each named image: its data starts with `prefix`, it ends with a footer
// over that data and the key, and vbmeta lists it with the key.
const char kAvbCheck[] = R"(
import hashlib, struct, sys
folder, suffix, key, prefix, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].encode(), sys.argv[5:]
kh = hashlib.sha256(open(key, 'rb').read()).digest()
vb = open('%s/vbmeta%s' % (folder, suffix)).read()
assert ('key %s\n' % kh.hex()) in vb, vb
for n in names:
    b = open('%s/%s%s' % (folder, n, suffix), 'rb').read()
    data = b[:-64]
    magic, size, digest, kid = struct.unpack('<8sQ32s16s', b[-64:])
    assert data.startswith(prefix), (n, data[:32])
    assert (magic, size, digest, kid) == (b'QVLAVBF1', len(data), hashlib.sha256(data).digest(), kh[:16]), n
    assert ('image %s %d %s\n' % (n, len(data), hashlib.sha256(data).hexdigest())) in vb, (n, vb)
)";

// Splits a package signed with signapk -w into the signed bytes (all but the
// comment and its length field) and the PKCS#7 signature the comment holds,
// as a recovery reads them: python3 - package signed-out signature-out.
const char kWholeFileSignature[] = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
sig_start, marker, comment_size = struct.unpack('<HHH', b[-6:])
assert marker == 0xffff, 'no whole-file signature'
eocd = len(b) - comment_size - 22
assert b[eocd:eocd + 4] == b'PK\x05\x06', 'the comment does not end the central directory'
open(sys.argv[2], 'wb').write(b[:len(b) - comment_size - 2])
open(sys.argv[3], 'wb').write(b[len(b) - sig_start:len(b) - 6])
)";

// A release certificate and its PKCS#8 key for signapk.
bool MakeOtaKeys(const QString& dir, QString* pem, QString* pk8) {
  *pem = dir + "/release.x509.pem";
  *pk8 = dir + "/release.pk8";
  const QString key = dir + "/release.key.pem";
  return RunProcess("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                "-out", *pem, "-subj", "/CN=keystamp test", "-days", "2"})
                 .status == 0 &&
         RunProcess("openssl", {"pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER", "-in", key,
                                "-out", *pk8, "-nocrypt"})
                 .status == 0;
}

// Puts the named images of a folder under AVB with the vendor's key, as the
// AVB script itself does it: a sealed vbmeta listing them, then after_sign.
bool SignWithVendorKey(const QString& folder, const QString& mode, const QString& key,
                       const QStringList& names) {
  QByteArray body = "QVLAVB 1\n";
  for (const QString& n : names) body += "image " + n.toUtf8() + " 0 00\n";
  const QByteArray seal = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
  const QString suffix = mode == "img" ? ".PARTITION" : ".img";
  return qtsupport::WriteAll(folder + "/vbmeta" + suffix, body + "seal " + seal + "\n") &&
         RunProcess(AppBin("lua53.exe"),
                    {AppBin("avb/qvl_avb_enc.lua"), "after_sign", mode, folder, key}, kAppBin)
                 .status == 0;
}

}  // namespace

class ImageE2eTest : public QObject, public fixture::PageDriver {
  Q_OBJECT

 private:
  fixture::Bench bench_{false};  // the stand-in engine; the real Java
  QString pem_, pk8_, vendorKey_, avbKey_, standInKey_;
  const QString engine_ = AppBin("qvl_encrypt_sn4e.exe");
  QString realKeys_, key_;  // the one-step batch's key set and its key package
  QString otherKey_;        // the package of a second key set

  // A protection key of the run's own and one key set for every run with
  // the real engine; the window on the bin folder with the real engine.
  bool PrepareRealEngine() {
    if (key_.isEmpty()) {
      const QString folder = bench_.Folder("real-keys");
      QString problem = real::UseOwnProtectionKey(engine_, bench_.Folder("protection"));
      if (problem.isEmpty()) problem = real::MakeKeySet(kAppBin, folder);
      if (!problem.isEmpty()) {
        qWarning().noquote() << problem;
        return false;
      }
      realKeys_ = folder;
      key_ = folder + "/qvl-user-key.sig";
    }
    PointAtBinFolder(engine_);
    return true;
  }
  // True when a fixture or check step answered nothing; its answer goes to
  // the test's output otherwise.
  static bool Ok(const QString& problem) {
    if (!problem.isEmpty()) qWarning().noquote() << problem;
    return problem.isEmpty();
  }

  bool HaveBinFolder() const {
    for (const char* tool : {"QvlImagePack.exe", "lua53.exe", "avb/qvl_avb_enc.lua", "7z.exe",
                             "signapk.jar", "qvl_encrypt_sn4e.exe"})
      if (!QFile::exists(AppBin(tool))) return false;
    return true;
  }
  // The window on the application's bin folder; the engine as given.
  void PointAtBinFolder(const QString& engine) {
    w_->m_tools.imagePack = AppBin("QvlImagePack.exe");
    w_->m_tools.lua = AppBin("lua53.exe");
    w_->m_tools.avbScript = AppBin("avb/qvl_avb_enc.lua");
    w_->m_tools.sevenZip = AppBin("7z.exe");
    w_->m_tools.signApk = AppBin("signapk.jar");
    w_->m_tools.engine = engine;
  }
  void ChooseImage(const QString& file, const QString& filter) {
    seams_.packageAnswers = {wf::PackageChoice{file, filter}};
    Invoke("InputImagePath");
  }
  // A burning image of real partition files (an unsigned bootloader of raw
  // stages, boot and recovery from mkbootimg, a device tree, a system
  // partition) made in `parts` and packed to `image`.
  bool MakeRealBurningImage(const QString& parts, const QString& image,
                            real::BootloaderStages* stages) {
    return Ok(real::MakePartitionFiles(kAppBin, engine_, parts + "-inputs", parts,
                                       {"bootloader.PARTITION", "boot.PARTITION",
                                        "recovery.PARTITION", "_qvl_dtb.PARTITION"},
                                       stages)) &&
           qtsupport::WriteAll(parts + "/system.PARTITION", QByteArray(5000, 'S')) &&
           fixture::Run(AppBin("QvlImagePack.exe"), {"-c", parts}) &&
           fixture::Run(AppBin("QvlImagePack.exe"), {"-r", parts + "/image.cfg", parts, image});
  }
  // The boxes are as expected; otherwise the log pane goes to the test's
  // output to show where the run stopped.
  bool Boxes(const QString& expected) {
    if (BoxTexts() == QStringList{expected}) return true;
    qWarning().noquote() << BoxTexts().join('\n') << '\n' << w_->ui.outMsgEdit->toPlainText();
    return false;
  }

 private slots:
  void initTestCase() {
    if (!HaveBinFolder()) QSKIP("the application's bin folder is not built");
    const QString keys = bench_.Folder("keys");
    QVERIFY(MakeOtaKeys(keys, &pem_, &pk8_));
    vendorKey_ = keys + "/vendor-avb.pem";
    avbKey_ = keys + "/operator-avb.pem";
    standInKey_ = keys + "/stand-in.qvl-user-key.sig";
    QVERIFY(qtsupport::WriteAll(
        vendorKey_, "-----BEGIN PRIVATE KEY-----\nvendor\n-----END PRIVATE KEY-----\n"));
    QVERIFY(qtsupport::WriteAll(
        avbKey_, "-----BEGIN PRIVATE KEY-----\noperator\n-----END PRIVATE KEY-----\n"));
    QVERIFY(qtsupport::WriteAll(standInKey_, "stand-in key"));
  }
  void init() {
    Fresh(bench_);
    qputenv("KS_AVB_PROBE", "0");  // only the AVB stand-in reads it
  }
  void cleanup() { Done(); }

  // An OTA package under AVB: extracted, secured (stand-in engine),
  // re-signed by the AVB script, updated by 7-Zip and signed by signapk.
  void otaPackageThroughTheBinFolder() {
    PointAtBinFolder(bench_.engine());
    const QString dir = bench_.Folder("ota e2e");
    const QString scratch = bench_.Folder("ota-scratch");
    qtsupport::WriteAll(scratch + "/boot.img", "ANDROID! kernel of the package");
    qtsupport::WriteAll(scratch + "/recovery.img", "ANDROID! recovery of the package");
    qtsupport::WriteAll(scratch + "/dtb.img", QByteArray("\xd0\x0d\xfe\xed device tree", 17));
    qtsupport::WriteAll(scratch + "/system.new.dat", "system blocks");
    qtsupport::WriteAll(scratch + "/META-INF/com/google/android/updater-script",
                        "ui_print(\"x\");\n");
    QVERIFY(SignWithVendorKey(scratch, "ota", vendorKey_, {"boot", "recovery"}));
    const QString pkg = dir + "/update.zip";
    QVERIFY(fixture::Run("7z",
                         {"a", "-tzip", pkg, "boot.img", "recovery.img", "dtb.img", "vbmeta.img",
                          "system.new.dat", "META-INF"},
                         scratch));
    const QByteArray before = Read(pkg);
    bench_.Reset();  // the calls of the page from here on

    ChooseFile("InputUserKeyPath", standInKey_);
    ChooseImage(pkg, kOtaFilter);
    QVERIFY2(w_->Entire().State().bAvbSign, qPrintable(w_->ui.outMsgEdit->toPlainText()));
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    ChooseFile("HandleAvbKeyPath", avbKey_);
    const QString work = w_->Entire().State().workPath;
    const QString signedZip = w_->Entire().State().outSignedZipPath;
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Signing OTA / Success!"));
    QCOMPARE(Read(pkg), before);
    QVERIFY(!QFileInfo::exists(work));
    QVERIFY(!QFile::exists(w_->Entire().State().outZipPath));

    // Signed as a recovery checks it: the whole-file signature verifies with
    // the release certificate.
    const QString signedPart = bench_.root() + "/signed.bin", sig = bench_.root() + "/sig.der";
    const Result split = Python(kWholeFileSignature, {signedZip, signedPart, sig});
    QVERIFY2(split.status == 0, split.out.constData());
    const Result verify = RunProcess(
        "openssl", {"cms", "-verify", "-inform", "DER", "-in", sig, "-content", signedPart,
                    "-binary", "-CAfile", pem_, "-purpose", "any", "-out", "/dev/null"});
    QVERIFY2(verify.status == 0, verify.out.constData());
    const QString check = bench_.Folder("ota-check");
    QVERIFY(fixture::Run("7z", {"x", "-y", "-o" + check, signedZip}));
    const Result avb =
        Python(kAvbCheck, {check, ".img", avbKey_, fixture::kKernelMarker, "boot", "recovery"});
    QVERIFY2(avb.status == 0, avb.out.constData());
    QVERIFY(Read(check + "/dtb.img").startsWith(fixture::kBinaryMarker));
    QCOMPARE(Read(check + "/system.new.dat"), QByteArray("system blocks"));

    // The wrappers' call log: 7-Zip and the AVB script got these lists.
    const QList<Call> calls = bench_.Calls();
    QStringList sevenZip, lua;
    for (const Call& c : calls) {
      if (c.tool == "7z.exe") sevenZip << c.args.join(' ');
      if (c.tool == "lua53.exe") lua << c.args.join(' ');
    }
    QCOMPARE(sevenZip.value(0), QStringList({"l", "-slt", "-ba", "-spd", "--", pkg}).join(' '));
    QCOMPARE(sevenZip.value(1), QStringList({"x", "-y", "-spd", "-o.", "--", pkg, "boot.img",
                                             "dtb.img", "recovery.img", "vbmeta.img"})
                                    .join(' '));
    QCOMPARE(
        lua.value(1),
        QStringList({AppBin("avb/qvl_avb_enc.lua"), "after_sign", "ota", work, avbKey_}).join(' '));
  }

  // A burning image under AVB through the real packer and AVB script.
  void burningImageThroughTheBinFolder() {
    PointAtBinFolder(bench_.engine());
    const QString parts = bench_.Folder("burn-parts");
    qtsupport::WriteAll(parts + "/bootloader.PARTITION", QByteArray(9000, 'L'));
    qtsupport::WriteAll(parts + "/boot.PARTITION", "ANDROID! kernel of the image");
    qtsupport::WriteAll(parts + "/_qvl_dtb.PARTITION", "device tree of the image");
    qtsupport::WriteAll(parts + "/system.PARTITION", QByteArray(5000, 'S'));
    QVERIFY(SignWithVendorKey(parts, "img", vendorKey_, {"boot"}));
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-c", parts}));
    const QString dir = bench_.Folder("burn e2e");
    const QString image = dir + "/firmware.img";
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-r", parts + "/image.cfg", parts, image}));
    const QByteArray before = Read(image);

    ChooseFile("InputUserKeyPath", standInKey_);
    ChooseImage(image, kImageFilter);
    QVERIFY(w_->Entire().State().bAvbImage);
    ChooseFile("HandleAvbKeyPath", avbKey_);
    const QString out = w_->Entire().State().outImagePath;
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Encrpting image / Success!"));
    QCOMPARE(Read(image), before);

    const QString check = bench_.root() + "/burn-check";
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-d", out, check, "none"}));
    const Result avb =
        Python(kAvbCheck, {check, ".PARTITION", avbKey_, fixture::kKernelMarker, "boot"});
    QVERIFY2(avb.status == 0, avb.out.constData());
    QVERIFY(Read(check + "/bootloader.PARTITION").startsWith(fixture::kBootloaderMarker));
    QCOMPARE(Read(check + "/_qvl_dtb.PARTITION"), QByteArray("device tree of the image"));
    QCOMPARE(Read(dir + "/SECURE_BOOT_SET"), QByteArray(fixture::kEfuseContent));
  }

  // A burning image, everything real but the packer: the key set of the
  // one-step batch, an unsigned bootloader with BL2, BL31, BL33 and DDR
  // firmware, boot and recovery from mkbootimg, a flattened device tree.
  void burningImageWithTheRealEngine() {
    QVERIFY(PrepareRealEngine());
    const QString parts = bench_.Folder("real-parts");
    real::BootloaderStages stages;
    const QString dir = bench_.Folder("real e2e");
    const QString image = dir + "/firmware.img";
    QVERIFY(MakeRealBurningImage(parts, image, &stages));
    const auto inputs = real::Snapshot({image, key_});

    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join('\n')));
    QVERIFY(!w_->Entire().State().bAvbImage);
    const QString work = w_->Entire().State().workPath;
    QCOMPARE(Read(w_->Entire().State().bootloaderPath), Read(parts + "/bootloader.PARTITION"));
    QVERIFY(w_->ui.enEntireBtn->isEnabled());
    const QString out = w_->Entire().State().outImagePath;
    // Twice: the second press unpacks the same input anew and secures it
    // again over the first run's outputs.
    for (const QString run : {"first", "second"}) {
      seams_.boxes.clear();
      Invoke("EntireEncrypt");
      QVERIFY2(Boxes("Encrpting image / Success!"), qPrintable(run));
      QCOMPARE(real::Snapshot({image, key_}), inputs);
      QVERIFY(!QFileInfo::exists(work));

      const QString check = bench_.root() + "/real-check-" + run;
      QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-d", out, check, "none"}));
      for (const char* name : {"/boot.PARTITION", "/recovery.PARTITION"})
        QVERIFY2(real::IsSecuredKernel(Read(check + name)), name);
      // The repacked image keeps the unsigned device tree and every other
      // partition as it was.
      for (const char* name : {"/_qvl_dtb.PARTITION", "/system.PARTITION"})
        QCOMPARE(Read(check + name), Read(parts + name));
      const QString sbs = dir + "/SECURE_BOOT_SET";
      QCOMPARE(QFileInfo(sbs).size(), 1024);
      QVERIFY(Ok(real::CheckSecuredBootloader(engine_, check + "/bootloader.PARTITION", key_, sbs,
                                              stages)));
    }
  }

  // Two images of one folder: the second fails after its efuse step (its
  // recovery is no boot image). SECURE_BOOT_SET still belongs to the first
  // image and nothing else beside the inputs changed; Encrypt again starts
  // from the second input as chosen and secures it.
  void failedRunLeavesTheFolderWithTheRealEngine() {
    QVERIFY(PrepareRealEngine());
    const QString parts = bench_.Folder("real-fail-parts");
    real::BootloaderStages stages;
    const QString dir = bench_.Folder("real fail");
    const QString first = dir + "/first.img", second = dir + "/second.img";
    QVERIFY(MakeRealBurningImage(parts, first, &stages));
    QVERIFY(QFile::copy(first, second));
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(first, kImageFilter);
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Encrpting image / Success!"));

    seams_.boxes.clear();
    ChooseImage(second, kImageFilter);
    const QString work = w_->Entire().State().workPath;
    QVERIFY(qtsupport::WriteAll(work + "/recovery.PARTITION", "no boot image"));
    QStringList files;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) files << dir + "/" + name;
    QCOMPARE(files.size(), 4);  // the inputs, the first secured image, SECURE_BOOT_SET
    const auto before = real::Snapshot(files);
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Encrypt recovery / Encrypt failed!"));
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), files.size());
    QCOMPARE(real::Snapshot(files), before);

    seams_.boxes.clear();
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Encrpting image / Success!"));
    const QString check = bench_.root() + "/real-fail-check";
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"),
                         {"-d", w_->Entire().State().outImagePath, check, "none"}));
    QVERIFY(real::IsSecuredKernel(Read(check + "/recovery.PARTITION")));
    QVERIFY(Ok(real::CheckSecuredBootloader(engine_, check + "/bootloader.PARTITION", key_,
                                            dir + "/SECURE_BOOT_SET", stages)));
  }

  // An OTA package under AVB, everything real but the AVB script: the
  // engine secures the bootloader, kernel, recovery and device tree, the
  // script re-signs, 7-Zip updates the copy and signapk signs it.
  void otaPackageWithTheRealEngine() {
    QVERIFY(PrepareRealEngine());
    const QString scratch = bench_.Folder("real-ota-scratch");
    real::BootloaderStages stages;
    QVERIFY(Ok(real::MakePartitionFiles(kAppBin, engine_, bench_.Folder("real-ota-inputs"), scratch,
                                        {"bootloader.img", "boot.img", "recovery.img", "dtb.img"},
                                        &stages)));
    const QByteArray dtb = Read(scratch + "/dtb.img");
    QVERIFY(qtsupport::WriteAll(scratch + "/system.new.dat", "system blocks"));
    QVERIFY(qtsupport::WriteAll(scratch + "/META-INF/com/google/android/updater-script",
                                "ui_print(\"x\");\n"));
    QVERIFY(SignWithVendorKey(scratch, "ota", vendorKey_, {"boot", "recovery"}));
    const QString dir = bench_.Folder("real ota");
    const QString pkg = dir + "/update.zip";
    QVERIFY(fixture::Run("7z",
                         {"a", "-tzip", pkg, "bootloader.img", "boot.img", "recovery.img",
                          "dtb.img", "vbmeta.img", "system.new.dat", "META-INF"},
                         scratch));
    const auto inputs = real::Snapshot({pkg, key_, pem_, pk8_, avbKey_});

    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    QVERIFY2(w_->Entire().State().bAvbSign, qPrintable(w_->ui.outMsgEdit->toPlainText()));
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    ChooseFile("HandleAvbKeyPath", avbKey_);
    const QString work = w_->Entire().State().workPath;
    const QString signedZip = w_->Entire().State().outSignedZipPath;
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Signing OTA / Success!"));
    QCOMPARE(real::Snapshot({pkg, key_, pem_, pk8_, avbKey_}), inputs);
    QVERIFY(!QFileInfo::exists(work));
    QVERIFY(!QFile::exists(w_->Entire().State().outZipPath));

    const QString signedPart = bench_.root() + "/real-signed.bin";
    const QString sig = bench_.root() + "/real-sig.der";
    const Result split = Python(kWholeFileSignature, {signedZip, signedPart, sig});
    QVERIFY2(split.status == 0, split.out.constData());
    const Result verify = RunProcess(
        "openssl", {"cms", "-verify", "-inform", "DER", "-in", sig, "-content", signedPart,
                    "-binary", "-CAfile", pem_, "-purpose", "any", "-out", "/dev/null"});
    QVERIFY2(verify.status == 0, verify.out.constData());
    const QString check = bench_.Folder("real-ota-check");
    QVERIFY(fixture::Run("7z", {"x", "-y", "-o" + check, signedZip}));
    const Result avb = Python(kAvbCheck, {check, ".img", avbKey_, "ANDROID!", "boot", "recovery"});
    QVERIFY2(avb.status == 0, avb.out.constData());
    for (const char* name : {"/boot.img", "/recovery.img"})
      QVERIFY2(real::IsSecuredKernel(Read(check + name)), name);
    // An OTA package takes the signed device tree.
    QCOMPARE(QFileInfo(check + "/dtb.img").size(), real::SecuredBinarySize(dtb.size()));
    QCOMPARE(Read(check + "/system.new.dat"), QByteArray("system blocks"));
    const QString sbs = dir + "/SECURE_BOOT_SET";
    QCOMPARE(QFileInfo(sbs).size(), 1024);
    QVERIFY(
        Ok(real::CheckSecuredBootloader(engine_, check + "/bootloader.img", key_, sbs, stages)));
  }

  // Single kernel, recovery and device-tree files through the Partition
  // page: secured beside the inputs, or, under AVB, in their places and
  // re-signed by the AVB script with the operator's key.
  void partitionFilesWithTheRealEngine_data() {
    QTest::addColumn<bool>("bAvb");
    QTest::newRow("beside the inputs") << false;
    QTest::newRow("under AVB") << true;
  }
  void partitionFilesWithTheRealEngine() {
    QFETCH(bool, bAvb);
    QVERIFY(PrepareRealEngine());
    const QString dir = bench_.Folder(bAvb ? "partition avb" : "partition real");
    real::BootloaderStages none;
    QVERIFY(Ok(real::MakePartitionFiles(kAppBin, engine_, bench_.Folder("partition-inputs"), dir,
                                        {"", "boot.img", "recovery.img", "dtb.img"}, &none)));
    const QStringList names{"boot", "recovery", "dtb"};
    if (bAvb) QVERIFY(SignWithVendorKey(dir, "ota", vendorKey_, names));
    const QStringList files{dir + "/boot.img", dir + "/recovery.img", dir + "/dtb.img"};
    const auto inputs = real::Snapshot(files);
    w_->ui.paKernelCB->setChecked(true);
    w_->ui.paRecoveryCB->setChecked(true);
    w_->ui.paDTBCB->setChecked(true);
    ChooseFile("InputPartitionKernelPath", files[0]);
    ChooseFile("InputPartitionRecoveryPath", files[1]);
    ChooseFile("InputPartitionDTBPath", files[2]);
    if (bAvb) {
      w_->ui.Checkbox_AVB->setChecked(true);
      ChooseFile("InputPartitionAvbPath", avbKey_);
    }
    ChooseFile("InputPartitionUserKeyPath", key_);
    const QStringList outs{w_->ui.outPartitionKernelPath->text(),
                           w_->ui.outPartitionRecoveryPath->text(),
                           w_->ui.outPartitionDTBPath->text()};
    Invoke("PartitionEncrypt");
    QVERIFY(Boxes("Encrypt / Success!"));

    QStringList expected = {"boot.img", "dtb.img", "recovery.img"};
    if (bAvb) {
      expected << "vbmeta.img";
      const Result avb = Python(kAvbCheck, QStringList{dir, ".img", avbKey_, ""} + names);
      QVERIFY2(avb.status == 0, avb.out.constData());
      // The secured files, each with the footer the script gave it.
      for (int i = 0; i < 2; ++i)
        QVERIFY2(real::IsSecuredKernel(Read(files[i])), qPrintable(files[i]));
      const QByteArray dtb = Read(files[2]);
      QCOMPARE(dtb.size() - 64, real::SecuredBinarySize(inputs[files[2]].size()));
    } else {
      for (const QString& out : outs) expected << QFileInfo(out).fileName();
      QCOMPARE(real::Snapshot(files), inputs);
      for (int i = 0; i < 2; ++i)
        QVERIFY2(real::IsSecuredKernel(Read(outs[i])), qPrintable(outs[i]));
      QCOMPARE(QFileInfo(outs[2]).size(), real::SecuredBinarySize(inputs[files[2]].size()));
    }
    expected.sort();
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), expected);
  }

  // Under AVB the folder of every chosen file is probed by the AVB script:
  // files of a folder under AVB are never secured beside those of another
  // folder, whichever row holds them and whichever was chosen last.
  void partitionAvbProbesEveryFolder_data() {
    QTest::addColumn<bool>("bFootedKernel");
    QTest::addColumn<bool>("bFootedFirst");
    QTest::newRow("AVB kernel chosen first") << true << true;
    QTest::newRow("AVB kernel chosen last") << true << false;
    QTest::newRow("AVB recovery chosen first") << false << true;
    QTest::newRow("AVB recovery chosen last") << false << false;
  }
  void partitionAvbProbesEveryFolder() {
    QFETCH(bool, bFootedKernel);
    QFETCH(bool, bFootedFirst);
    PointAtBinFolder(bench_.engine());
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString footed = bench_.Folder(tag + " avb"), plain = bench_.Folder(tag + " plain");
    const QString kernel = (bFootedKernel ? footed : plain) + "/boot.img";
    const QString recovery = (bFootedKernel ? plain : footed) + "/recovery.img";
    QVERIFY(qtsupport::WriteAll(kernel, "ANDROID! kernel"));
    QVERIFY(qtsupport::WriteAll(recovery, "ANDROID! recovery"));
    QVERIFY(SignWithVendorKey(footed, "ota", vendorKey_, {bFootedKernel ? "boot" : "recovery"}));
    const QStringList files =
        QDir(footed).entryList(QDir::Files) + QDir(plain).entryList(QDir::Files);
    const auto before = real::Snapshot({kernel, recovery, footed + "/vbmeta.img"});
    w_->ui.paKernelCB->setChecked(true);
    w_->ui.paRecoveryCB->setChecked(true);
    const bool bKernelFirst = bFootedKernel == bFootedFirst;
    ChooseFile(bKernelFirst ? "InputPartitionKernelPath" : "InputPartitionRecoveryPath",
               bKernelFirst ? kernel : recovery);
    ChooseFile(bKernelFirst ? "InputPartitionRecoveryPath" : "InputPartitionKernelPath",
               bKernelFirst ? recovery : kernel);
    w_->ui.Checkbox_AVB->setChecked(true);
    ChooseFile("InputPartitionAvbPath", avbKey_);
    ChooseFile("InputPartitionUserKeyPath", standInKey_);
    Invoke("PartitionEncrypt");
    QVERIFY(
        Boxes("Encrpting partitions / AVB re-signs one folder: choose all partition files "
              "from one folder!"));
    for (const Call& c : bench_.Calls())
      QVERIFY2(c.tool != "qvl_encrypt_sn4e.exe", qPrintable(c.args.join(' ')));
    QCOMPARE(real::Snapshot({kernel, recovery, footed + "/vbmeta.img"}), before);
    QCOMPARE(QDir(footed).entryList(QDir::Files) + QDir(plain).entryList(QDir::Files), files);
  }

  // A device tree secured once is refused when it comes back as an input,
  // whichever key package is chosen then: under AVB the secured file has
  // taken the original's name (and carries the footer the script gave it),
  // without AVB the operator chooses the secured output. The page knows the
  // layout before the engine runs; the folder stays as the first run left it.
  void partitionDtbIsSecuredOnce_data() {
    QTest::addColumn<bool>("bAvb");
    QTest::addColumn<bool>("bOtherPackage");
    QTest::newRow("under AVB, same key package") << true << false;
    QTest::newRow("under AVB, another key package") << true << true;
    QTest::newRow("output chosen again, another key package") << false << true;
  }
  void partitionDtbIsSecuredOnce() {
    QFETCH(bool, bAvb);
    QFETCH(bool, bOtherPackage);
    QVERIFY(PrepareRealEngine());
    if (bOtherPackage && otherKey_.isEmpty()) {
      const QString folder = bench_.Folder("real-keys-other");
      QVERIFY(Ok(real::MakeKeySet(kAppBin, folder)));
      otherKey_ = folder + "/qvl-user-key.sig";
    }
    const QString dir = bench_.Folder(QStringLiteral("dtb once %1").arg(QTest::currentDataTag()));
    real::BootloaderStages none;
    QVERIFY(Ok(real::MakePartitionFiles(kAppBin, engine_, dir + "-inputs", dir,
                                        {"", "", "", "dtb.img"}, &none)));
    if (bAvb) QVERIFY(SignWithVendorKey(dir, "ota", vendorKey_, {"dtb"}));
    const qint64 plainSize = QFileInfo(dir + "/dtb.img").size();
    w_->ui.paDTBCB->setChecked(true);
    ChooseFile("InputPartitionDTBPath", dir + "/dtb.img");
    if (bAvb) {
      w_->ui.Checkbox_AVB->setChecked(true);
      ChooseFile("InputPartitionAvbPath", avbKey_);
    }
    ChooseFile("InputPartitionUserKeyPath", key_);
    const QString out = w_->ui.outPartitionDTBPath->text();
    Invoke("PartitionEncrypt");
    QVERIFY(Boxes("Encrypt / Success!"));
    const QString secured = bAvb ? dir + "/dtb.img" : out;
    QCOMPARE(QFileInfo(secured).size() - (bAvb ? 64 : 0), real::SecuredBinarySize(plainSize));
    QStringList files;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) files << dir + "/" + name;
    const auto first = real::Snapshot(files);

    if (!bAvb) ChooseFile("InputPartitionDTBPath", secured);
    if (bOtherPackage) ChooseFile("InputPartitionUserKeyPath", otherKey_);
    Invoke("PartitionEncrypt");
    const QString text = secured + " already is a secured image: choose the plain file!";
    QCOMPARE(BoxTexts(), (QStringList{"Encrypt / Success!", "Encrypt DTB / " + text}));
    QVERIFY(LogLines(*w_).contains(text));
    QCOMPARE(LogLines(*w_).filter(" --binsig ").size(), 1);
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), files.size());
    QCOMPARE(real::Snapshot(files), first);
  }

  // A single bootloader file through the Partition page: the secured image
  // and its three companions beside it, checked against the key folder's
  // SECURE_BOOT_SET.
  void partitionBootloaderWithTheRealEngine() {
    QVERIFY(PrepareRealEngine());
    const QString dir = bench_.Folder("partition bootloader");
    const QString input = dir + "/u-boot.bin";
    real::BootloaderStages stages;
    QVERIFY(Ok(real::MakePartitionFiles(kAppBin, engine_, bench_.Folder("partition-inputs"), dir,
                                        {"u-boot.bin", "", "", ""}, &stages)));
    const auto inputs = real::Snapshot({input, key_});
    w_->ui.paUbootCB->setChecked(true);
    ChooseFile("InputPartitionUbootPath", input);
    ChooseFile("InputPartitionUserKeyPath", key_);
    Invoke("PartitionEncrypt");
    QVERIFY(Boxes("Encrypt / Success!"));
    QCOMPARE(real::Snapshot({input, key_}), inputs);

    // Beside the input: the secured image and its companions, nothing else.
    const QString out = w_->ui.outPartitionUbootPath->text();
    const QString name = "u-boot.bin." + w_->m_strTimeStamp + ".encrypt";
    QCOMPARE(out, dir + "/" + name);
    QCOMPARE(
        QDir(dir).entryList(QDir::Files, QDir::Name),
        QStringList({"u-boot.bin", name, name + ".sd.bin", name + ".usb.bl2", name + ".usb.tpl"}));
    const QByteArray image = Read(out);
    QVERIFY(image.size() > 0x14000 + 512);
    const QByteArray body = image.left(image.size() - 512);  // without the upgrade trailer
    QCOMPARE(Read(out + ".usb.bl2"), body.left(0x10000));
    QCOMPARE(Read(out + ".usb.tpl"), body.mid(0x10000));
    const QByteArray sd = Read(out + ".sd.bin");
    QCOMPARE(sd.size(), body.size() + 512);
    QCOMPARE(sd.mid(512), body);
    QVERIFY(Ok(
        real::CheckSecuredBootloader(engine_, out, key_, realKeys_ + "/SECURE_BOOT_SET", stages)));
  }

  // The engine refuses what it must not sign; the page reports it and
  // nothing is left beside the input.
  void partitionBootloaderRefusedByTheRealEngine_data() {
    QTest::addColumn<bool>("bKeymaxAsKey");
    QTest::newRow("a keymax in place of the key package") << true;
    QTest::newRow("a bootloader that is secured already") << false;
  }
  void partitionBootloaderRefusedByTheRealEngine() {
    QFETCH(bool, bKeymaxAsKey);
    QVERIFY(PrepareRealEngine());
    const QString dir = bench_.Folder(bKeymaxAsKey ? "refused keymax" : "refused secured");
    const QString input = dir + "/u-boot.bin";
    real::BootloaderStages stages;
    QVERIFY(Ok(real::MakePartitionFiles(kAppBin, engine_, bench_.Folder("refused-inputs"), dir,
                                        {"u-boot.bin", "", "", ""}, &stages)));
    if (!bKeymaxAsKey) {
      const QString secured = bench_.root() + "/refused-secured.bin";
      QVERIFY(fixture::Run(
          engine_, {"--bootsig", "--input", input, "--qvluserkey", key_, "--output", secured}));
      QVERIFY(QFile::remove(input) && QFile::copy(secured, input));
    }
    const QString key = bKeymaxAsKey ? realKeys_ + "/qvl-root-key.keymax.sig" : key_;
    const auto inputs = real::Snapshot({input, key});
    w_->ui.paUbootCB->setChecked(true);
    ChooseFile("InputPartitionUbootPath", input);
    ChooseFile("InputPartitionUserKeyPath", key);
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrypt bootloader / Failed! "});
    QVERIFY(LogLines(*w_).filter(QRegularExpression("^ExitCode: 0x[0-9a-f]+$")).size() == 1);
    QCOMPARE(real::Snapshot({input, key}), inputs);
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"u-boot.bin"});
  }
};

QTEST_MAIN(ImageE2eTest)
#include "image_e2e_test.moc"
