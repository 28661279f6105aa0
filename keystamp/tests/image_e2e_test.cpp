// The Entire and Partition pages end to end through the application's bin
// folder: the image packer, the AVB script under Lua, 7-Zip, and Java with
// signapk, first with the engine stand-in, then with the real engine. The
// results are checked from outside: the packer re-unpacks the image, openssl
// verifies the package's whole-file signature, a short Python reader checks
// the AVB footers and vbmeta.
#include <QtTest>

#include <QCryptographicHash>

#include "workflow_fixture.h"
#include "workflow_support.h"

using fixture::Call;

namespace {

const QString kAppBin = QStringLiteral(KS_APP_DIR "/bin");
const QString kImageFilter = QStringLiteral("Quarvel burnning image (*.img)");
const QString kOtaFilter = QStringLiteral("Quarvel OTA package (*.zip)");

QString AppBin(const QString& name) { return kAppBin + QLatin1Char('/') + name; }

QByteArray Read(const QString& path) { return stubs::ReadAll(path); }

struct Result {
  int code = -1;
  QByteArray output;
};

Result RunTool(const QString& program, const QStringList& args, const QString& cwd = QString()) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
  p.start(program, args);
  Result r;
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.code = p.exitCode();
  r.output = p.readAll();
  return r;
}

Result Python(const QString& script, const QStringList& args) {
  return RunTool(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
}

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
  return RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                             "-out", *pem, "-subj", "/CN=keystamp test", "-days", "2"})
                 .code == 0 &&
         RunTool("openssl", {"pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER", "-in", key,
                             "-out", *pk8, "-nocrypt"})
                 .code == 0;
}

// Puts the named images of a folder under AVB with the vendor's key, as the
// AVB script itself does it: a sealed vbmeta listing them, then after_sign.
bool SignWithVendorKey(const QString& folder, const QString& mode, const QString& key,
                       const QStringList& names) {
  QByteArray body = "QVLAVB 1\n";
  for (const QString& n : names) body += "image " + n.toUtf8() + " 0 00\n";
  const QByteArray seal = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
  const QString suffix = mode == "img" ? ".PARTITION" : ".img";
  return fixture::WriteFile(folder + "/vbmeta" + suffix, body + "seal " + seal + "\n") &&
         RunTool(AppBin("lua53.exe"), {AppBin("avb/qvl_avb_enc.lua"), "after_sign", mode, folder,
                                       key},
                 kAppBin)
                 .code == 0;
}

// True when the engine runs `word` (it answers "not built" otherwise).
bool EngineHas(const QString& word) {
  const Result r = RunTool(AppBin("qvl_encrypt_sn4e.exe"), {"--" + word});
  return r.code >= 0 && !r.output.contains("not built");
}

}  // namespace

class ImageE2eTest : public QObject, public fixture::PageDriver {
  Q_OBJECT

 private:
  fixture::Bench bench_{false};  // the stand-in engine; the real Java
  QString pem_, pk8_, vendorKey_, avbKey_, standInKey_;

  bool HaveBinFolder() const {
    for (const char* tool : {"QvlImagePack.exe", "lua53.exe", "avb/qvl_avb_enc.lua", "7z.exe",
                             "signapk.jar", "qvl_encrypt_sn4e.exe"})
      if (!QFile::exists(AppBin(tool))) return false;
    return true;
  }
  // The window on the application's bin folder; the engine as given.
  void PointAtBinFolder(const QString& engine) {
    w_->m_strImagePackTool = AppBin("QvlImagePack.exe");
    w_->m_strLuaTool = AppBin("lua53.exe");
    w_->m_strAvbEncScript = AppBin("avb/qvl_avb_enc.lua");
    w_->m_str7zTool = AppBin("7z.exe");
    w_->m_strSignApkJar = AppBin("signapk.jar");
    w_->m_strEncryptTool = engine;
  }
  void ChooseImage(const QString& file, const QString& filter) {
    wf::ScopedPackageAsker asker([&](QWidget*, const QString&, const QString&, const QString&) {
      return wf::PackageChoice{file, filter};
    });
    Invoke("InputImagePath");
  }
  // The boxes are as expected; otherwise the log pane goes to the test's
  // output to show where the run stopped.
  bool Boxes(const QString& expected) {
    if (BoxTexts() == QStringList{expected}) return true;
    qWarning().noquote() << BoxTexts().join('\n') << '\n' << w_->ui.outMsgEdit->toPlainText();
    return false;
  }
  bool EfuseBuilt() {
    const QString efuse = bench_.root() + "/probe.efuse";
    QFile::remove(efuse);
    return w_->BuildEfusePattern(standInKey_, efuse) && QFile::exists(efuse);
  }

 private slots:
  void initTestCase() {
    if (!HaveBinFolder()) QSKIP("the application's bin folder is not built");
    const QString keys = bench_.Folder("keys");
    QVERIFY(MakeOtaKeys(keys, &pem_, &pk8_));
    vendorKey_ = keys + "/vendor-avb.pem";
    avbKey_ = keys + "/operator-avb.pem";
    standInKey_ = keys + "/stand-in.qvl-user-key.sig";
    QVERIFY(fixture::WriteFile(vendorKey_, "-----BEGIN PRIVATE KEY-----\nvendor\n-----END PRIVATE KEY-----\n"));
    QVERIFY(fixture::WriteFile(avbKey_, "-----BEGIN PRIVATE KEY-----\noperator\n-----END PRIVATE KEY-----\n"));
    QVERIFY(fixture::WriteFile(standInKey_, "stand-in key"));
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
    fixture::WriteFile(scratch + "/boot.img", "ANDROID! kernel of the package");
    fixture::WriteFile(scratch + "/recovery.img", "ANDROID! recovery of the package");
    fixture::WriteFile(scratch + "/dtb.img", QByteArray("\xd0\x0d\xfe\xed device tree", 17));
    fixture::WriteFile(scratch + "/system.new.dat", "system blocks");
    fixture::WriteFile(scratch + "/META-INF/com/google/android/updater-script", "ui_print(\"x\");\n");
    QVERIFY(SignWithVendorKey(scratch, "ota", vendorKey_, {"boot", "recovery"}));
    const QString pkg = dir + "/update.zip";
    QVERIFY(fixture::Run("7z", {"a", "-tzip", pkg, "boot.img", "recovery.img", "dtb.img",
                                "vbmeta.img", "system.new.dat", "META-INF"},
                         scratch));
    const QByteArray before = Read(pkg);
    bench_.Reset();  // the calls of the page from here on

    ChooseFile("InputUserKeyPath", standInKey_);
    ChooseImage(pkg, kOtaFilter);
    QVERIFY2(w_->m_bAvbSign, qPrintable(w_->ui.outMsgEdit->toPlainText()));
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    ChooseFile("HandleAvbKeyPath", avbKey_);
    const QString work = w_->m_strWorkPath;
    const QString signedZip = w_->m_strOutSignedZipPath;
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Signing OTA / Success!"));
    QCOMPARE(Read(pkg), before);
    QVERIFY(!QFileInfo::exists(work));
    QVERIFY(!QFile::exists(w_->m_strOutZipPath));

    // Signed as a recovery checks it: the whole-file signature verifies with
    // the release certificate.
    const QString signedPart = bench_.root() + "/signed.bin", sig = bench_.root() + "/sig.der";
    const Result split = Python(kWholeFileSignature, {signedZip, signedPart, sig});
    QVERIFY2(split.code == 0, split.output.constData());
    const Result verify = RunTool("openssl", {"cms", "-verify", "-inform", "DER", "-in", sig,
                                              "-content", signedPart, "-binary", "-CAfile", pem_,
                                              "-purpose", "any", "-out", "/dev/null"});
    QVERIFY2(verify.code == 0, verify.output.constData());
    const QString check = bench_.Folder("ota-check");
    QVERIFY(fixture::Run("7z", {"x", "-y", "-o" + check, signedZip}));
    const Result avb = Python(kAvbCheck, {check, ".img", avbKey_, fixture::kKernelMarker, "boot",
                                          "recovery"});
    QVERIFY2(avb.code == 0, avb.output.constData());
    QVERIFY(Read(check + "/dtb.img").startsWith(fixture::kBinaryMarker));
    QCOMPARE(Read(check + "/system.new.dat"), QByteArray("system blocks"));

    // The wrappers' call log: 7-Zip and the AVB script got these lists.
    const QList<Call> calls = bench_.Calls();
    QStringList sevenZip, lua;
    for (const Call& c : calls) {
      if (c.tool == "7z.exe") sevenZip << c.args.join(' ');
      if (c.tool == "lua53.exe") lua << c.args.join(' ');
    }
    QCOMPARE(sevenZip.value(0), QStringList({"x", "-y", "-o" + work, "--", pkg, "*.img"}).join(' '));
    QCOMPARE(lua.value(1), QStringList({AppBin("avb/qvl_avb_enc.lua"), "after_sign", "ota", work,
                                        avbKey_})
                               .join(' '));
  }

  // A burning image under AVB through the real packer and AVB script.
  void burningImageThroughTheBinFolder() {
    PointAtBinFolder(bench_.engine());
    if (!EfuseBuilt()) QSKIP("the efuse step (BuildEfusePattern) is not built yet");
    const QString parts = bench_.Folder("burn-parts");
    fixture::WriteFile(parts + "/bootloader.PARTITION", QByteArray(9000, 'L'));
    fixture::WriteFile(parts + "/boot.PARTITION", "ANDROID! kernel of the image");
    fixture::WriteFile(parts + "/_qvl_dtb.PARTITION", "device tree of the image");
    fixture::WriteFile(parts + "/system.PARTITION", QByteArray(5000, 'S'));
    QVERIFY(SignWithVendorKey(parts, "img", vendorKey_, {"boot"}));
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-c", parts}));
    const QString dir = bench_.Folder("burn e2e");
    const QString image = dir + "/firmware.img";
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-r", parts + "/image.cfg", parts, image}));
    const QByteArray before = Read(image);

    ChooseFile("InputUserKeyPath", standInKey_);
    ChooseImage(image, kImageFilter);
    QVERIFY(w_->m_bAvbImage);
    ChooseFile("HandleAvbKeyPath", avbKey_);
    const QString out = w_->m_strOutImagePath;
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Encrpting image / Success!"));
    QCOMPARE(Read(image), before);

    const QString check = bench_.root() + "/burn-check";
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-d", out, check, "none"}));
    const Result avb = Python(kAvbCheck, {check, ".PARTITION", avbKey_, fixture::kKernelMarker,
                                          "boot"});
    QVERIFY2(avb.code == 0, avb.output.constData());
    QVERIFY(Read(check + "/bootloader.PARTITION").startsWith(fixture::kBootloaderMarker));
    QCOMPARE(Read(check + "/_qvl_dtb.PARTITION"), QByteArray("device tree of the image"));
    QCOMPARE(Read(dir + "/SECURE_BOOT_SET"), QByteArray(fixture::kEfuseContent));
  }

  // Everything real: keys from the one-step batch, an unsigned bootloader
  // from bootmk3, Android boot images from mkbootimg.
  void burningImageWithTheRealEngine() {
    for (const char* word : {"rsagen", "keysig", "keybnd", "efsgen", "bl2sig", "bootmk3",
                             "bootsig", "imgsig", "binsig"}) {
      if (!EngineHas(QLatin1String(word)))
        QSKIP(qPrintable(QStringLiteral("the engine does not run --%1 yet").arg(word)));
    }
    PointAtBinFolder(AppBin("qvl_encrypt_sn4e.exe"));
    if (!EfuseBuilt()) QSKIP("the efuse step (BuildEfusePattern) is not built yet");
    const QString engine = AppBin("qvl_encrypt_sn4e.exe");
    const QString keys = bench_.Folder("real-keys");
    const Result batch = RunTool(AppBin("QVL_RDN_GEN_SECURE_KEY.bat"),
                                 {keys, "2048", "qvl_encrypt_sn4e.exe"}, kAppBin);
    QVERIFY2(batch.code == 0, batch.output.constData());
    const QString key = keys + "/qvl-user-key.sig";

    const QString parts = bench_.Folder("real-parts");
    const QString raw = bench_.root() + "/bl2.raw";
    fixture::WriteFile(raw, QByteArray(0xF000, 'B'));
    QVERIFY(fixture::Run(engine, {"--bl2sig", "--input", raw, "--output", raw + ".pkg"}));
    QVERIFY(fixture::Run(engine, {"--bootmk3", "--bl2", raw + ".pkg", "--output",
                                  parts + "/bootloader.PARTITION"}));
    fixture::WriteFile(bench_.root() + "/kernel", QByteArray(3000, 'K'));
    fixture::WriteFile(bench_.root() + "/ramdisk", QByteArray(2000, 'R'));
    QVERIFY(fixture::Run(AppBin("mkbootimg.exe"),
                         {"--kernel", bench_.root() + "/kernel", "--ramdisk",
                          bench_.root() + "/ramdisk", "--output", parts + "/boot.PARTITION"}));
    QVERIFY(QFile::copy(parts + "/boot.PARTITION", parts + "/recovery.PARTITION"));
    fixture::WriteFile(parts + "/_qvl_dtb.PARTITION", QByteArray("\xd0\x0d\xfe\xed dtb", 8));
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-c", parts}));
    const QString dir = bench_.Folder("real e2e");
    const QString image = dir + "/firmware.img";
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-r", parts + "/image.cfg", parts, image}));

    ChooseFile("InputUserKeyPath", key);
    ChooseImage(image, kImageFilter);
    const QString out = w_->m_strOutImagePath;
    Invoke("EntireEncrypt");
    QVERIFY(Boxes("Encrpting image / Success!"));

    const QString check = bench_.root() + "/real-check";
    QVERIFY(fixture::Run(AppBin("QvlImagePack.exe"), {"-d", out, check, "none"}));
    // Secured kernel and recovery carry the marker of a secure area at 1024.
    for (const char* name : {"/boot.PARTITION", "/recovery.PARTITION"})
      QCOMPARE(Read(check + name).mid(1024, 8), QByteArray("QVLSECU!"));
    QCOMPARE(Read(check + "/_qvl_dtb.PARTITION"), QByteArray("\xd0\x0d\xfe\xed dtb", 8));
    const QString sbs = dir + "/SECURE_BOOT_SET";
    QCOMPARE(QFileInfo(sbs).size(), 1024);
    // The engine's own host-side check: the efuse pattern opens the bootloader.
    const Result chk = RunTool(engine, {"--sigchk", "--efuse", sbs, "--uboot",
                                        check + "/bootloader.PARTITION"});
    QVERIFY2(chk.code == 0, chk.output.constData());
  }

  // Single files through the Partition page with the real engine.
  void partitionFilesWithTheRealEngine() {
    for (const char* word : {"rsagen", "keysig", "keybnd", "efsgen", "imgsig", "binsig"}) {
      if (!EngineHas(QLatin1String(word)))
        QSKIP(qPrintable(QStringLiteral("the engine does not run --%1 yet").arg(word)));
    }
    PointAtBinFolder(AppBin("qvl_encrypt_sn4e.exe"));
    const QString keys = bench_.Folder("partition-keys");
    const Result batch = RunTool(AppBin("QVL_RDN_GEN_SECURE_KEY.bat"),
                                 {keys, "2048", "qvl_encrypt_sn4e.exe"}, kAppBin);
    QVERIFY2(batch.code == 0, batch.output.constData());
    const QString dir = bench_.Folder("partition real");
    fixture::WriteFile(bench_.root() + "/kernel", QByteArray(3000, 'K'));
    QVERIFY(fixture::Run(AppBin("mkbootimg.exe"),
                         {"--kernel", bench_.root() + "/kernel", "--output", dir + "/boot.img"}));
    fixture::WriteFile(dir + "/dtb.img", QByteArray("\xd0\x0d\xfe\xed dtb", 8));
    w_->ui.paKernelCB->setChecked(true);
    w_->ui.paDTBCB->setChecked(true);
    ChooseFile("InputPartitionKernelPath", dir + "/boot.img");
    ChooseFile("InputPartitionDTBPath", dir + "/dtb.img");
    ChooseFile("InputPartitionUserKeyPath", keys + "/qvl-user-key.sig");
    Invoke("PartitionEncrypt");
    QVERIFY(Boxes("Encrypt / Success!"));
    QCOMPARE(Read(w_->ui.outPartitionKernelPath->text()).mid(1024, 8), QByteArray("QVLSECU!"));
    // A secured binary: key hash, protected payload, 512-byte trailer.
    QVERIFY(QFileInfo(w_->ui.outPartitionDTBPath->text()).size() >= 32 + 512 + 512);
  }
};

QTEST_MAIN(ImageE2eTest)
#include "image_e2e_test.moc"
