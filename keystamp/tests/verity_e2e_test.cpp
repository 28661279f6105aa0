// The four end-to-end re-signing runs (4.4 and 5.1/6.0, burning image and
// OTA package) on the real main window with the real tools, each result
// checked independently of the pipeline.
#include "verity_test_base.h"

using namespace vtest;

class VerityE2eTest : public VerityTestBase {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpCase(); }
  void init() { SetUpRow(); }

  // The four end-to-end runs.
  void reSignsEndToEnd_data() {
    QTest::addColumn<bool>("b51");
    QTest::addColumn<bool>("ota");
    QTest::newRow("4.4 burning image") << false << false;
    QTest::newRow("4.4 OTA package") << false << true;
    QTest::newRow("5.1 burning image") << true << false;
    QTest::newRow("5.1 OTA package") << true << true;
  }
  void reSignsEndToEnd() {
    QFETCH(bool, b51);
    QFETCH(bool, ota);
    seams::ScopedSeams scope(&seams_);
    vfix::Firmware fw;
    // The 5.1 runs carry a verity_key that is a link out of the ramdisk.
    QVERIFY2(fw.Make(NewFolder(), {}, b51), qPrintable(fw.error));
    const QString package = ota ? (b51 ? fw.ota51 : fw.ota44) : fw.image;
    const QByteArray sentinel = vfix::ReadAll(fw.sentinelFile);
    const QString toolLog = NewFolder() + "/tools.log";
    qputenv("KS_TOOL_LOG", toolLog.toLocal8Bit());

    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = b51 ? w.Verity51() : w.Verity44();
    ChooseInputs(w, page, b51, keys_.verityPem, package, ota);
    QVERIFY2(seams_.boxes.isEmpty(), qPrintable(LastBox(seams_) + "\n" + LogText(w)));
    QVERIFY(page.Ui().encryptBtn->isEnabled());
    const QString ts = w.m_strTimeStamp;
    const QString dir = QFileInfo(package).absolutePath() + "/";
    const QString base = QFileInfo(package).fileName().section('.', 0, 0);
    const QString output = dir + base + "." + ts + (ota ? ".verity.sign.zip" : ".verity.img");
    QCOMPARE(page.Ui().outPackage->text(), output);
    QCOMPARE(page.State().workPath, dir + ts);

    page.Ui().encryptBtn->click();
    qunsetenv("KS_TOOL_LOG");
    QCOMPARE(LastBox(seams_), QStringLiteral("Dm-verity / Success!"));
    QVERIFY2(seams_.boxes.size() == 1, qPrintable(LastBox(seams_) + "\n" + LogText(w)));
    QVERIFY(QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(dir + ts));               // work folder removed
    QCOMPARE(vfix::ReadAll(fw.sentinelFile), sentinel);  // link targets untouched
    QVERIFY(QFileInfo::exists(keys_.verityPem + ".verity_key"));
    QVERIFY(!QFileInfo::exists(keys_.verityPem + ".pk8"));  // the clear key is gone
    const QString log = LogText(w);
    QVERIFY(log.contains("CMD: " + w.m_tools.cpio + " -i -F ../ramdisk"));

    // What ran: cpio without absolute names, openssl without a pass-phrase prompt.
    const QString calls = QString::fromUtf8(vfix::ReadAll(toolLog));
    QVERIFY2(calls.contains("cpio.exe\t" + dir + ts +
                            "/boot/rootfs\t-i\t-F\t../ramdisk\t"
                            "--no-absolute-filenames"),
             qPrintable(calls));
    QVERIFY(calls.contains(b51 ? "-nocrypt\t-passin\tpass:" : "-passin\tpass:\t-out"));

    if (!ota) {
      const QString check = NewFolder();
      const vfix::Result r = vfix::Run(Bin("QvlImagePack.exe"), {"-d", output, check, "none"});
      QVERIFY2(r.status == 0, r.out.constData());
      CheckBootImage(fw, check + "/boot.PARTITION");
      CheckSystemImage(check + "/system.PARTITION", fw.systemData, fw.hashTree, fw.table,
                       b51 ? "sha256" : "sha1");
      QCOMPARE(vfix::ReadAll(check + "/bootloader.PARTITION"), vfix::ReadAll(fw.bootloader));
      return;
    }
    QVERIFY(!QFileInfo::exists(dir + base + "." + ts + ".verity.zip"));
    const QStringList replaced =
        b51 ? QStringList{"boot.img", "system.new.dat", "system.transfer.list"}
            : QStringList{"boot.img", "system.img"};
    CheckOtaPackage(fw, package, output, replaced);
    const QString out = NewFolder();
    const QString system = b51 ? "system.new.dat" : "system.img";
    QCOMPARE(vfix::Check({"zipget", output, system, out + "/system"}).status, 0);
    CheckSystemImage(out + "/system", b51 ? fw.blockData : fw.systemData,
                     b51 ? fw.blockHashTree : fw.hashTree, b51 ? fw.blockTable : fw.table,
                     b51 ? "sha256" : "sha1");
    if (b51) {
      QCOMPARE(vfix::Check({"zipget", output, "system.transfer.list", out + "/list"}).status, 0);
      QVERIFY(vfix::ReadAll(out + "/list").startsWith("4\n"));
      QVERIFY(vfix::ReadAll(out + "/list") != vfix::ReadAll(fw.blockList));
    }
  }

  // OTA signing that fails (signapk refuses a secp256k1 key) leaves nothing
  // beside the package, and a package signed earlier under the same name
  // stays as it was; with a good signing pair the next Encrypt starts from
  // the package again and signs.
  void failedSigningLeavesNothingThenSignsAfresh() {
    seams::ScopedSeams scope(&seams_);
    vfix::Firmware fw;
    QVERIFY2(fw.Make(NewFolder()), qPrintable(fw.error));
    const OtaPair ec = MakeOtaPair("ec", {"ec_paramgen_curve:secp256k1"});
    QVERIFY(!ec.pk8.isEmpty());
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = w.Verity44();
    const QString package = CopyPackage(fw.ota44);
    ChooseInputs(w, page, false, keys_.verityPem, package, true);
    ChooseOtaPair(page, ec.pem, ec.pk8);
    QVERIFY2(seams_.boxes.isEmpty(), qPrintable(LastBox(seams_)));
    QVERIFY(page.Ui().encryptBtn->isEnabled());
    const QString dir = QFileInfo(package).absolutePath();
    const QString output = page.State().signedZipPath;
    const QByteArray earlier = "a package signed by an earlier run";
    QVERIFY(vfix::WriteAll(output, earlier));
    // The package, its work folder and the earlier output.
    const QStringList withWork = Entries(dir);
    QStringList atEnd = withWork;
    atEnd.removeAll(QFileInfo(page.State().workPath).fileName());

    page.Ui().encryptBtn->click();
    QVERIFY2(LastBox(seams_) == "Sign verity package zip / Failed!",
             qPrintable(LastBox(seams_) + "\n" + LogText(w)));
    QCOMPARE(vfix::ReadAll(output), earlier);
    QCOMPARE(Entries(dir), withWork);  // no unsigned package, no unfinished signed one

    ChooseOtaPair(page, keys_.otaPem, keys_.otaPk8);
    const int logStart = LogText(w).size();
    page.Ui().encryptBtn->click();
    QVERIFY2(LastBox(seams_) == "Dm-verity / Success!",
             qPrintable(LastBox(seams_) + "\n" + LogText(w).mid(logStart)));
    // Unpacked afresh: the failed run's ramdisk was not built on.
    QVERIFY(LogText(w).mid(logStart).contains("CMD: " + w.m_tools.sevenZip + " " + package +
                                              " boot.img"));
    CheckOtaPackage(fw, package, output, {"boot.img", "system.img"});
    QCOMPARE(Entries(dir), atEnd);
  }
};

VERITY_TEST_MAIN(VerityE2eTest)
#include "verity_e2e_test.moc"
