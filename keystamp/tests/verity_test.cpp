// The two dm-verity pages on the real main window, with the real tools of
// the bin folder: the failure table of the re-signing pipeline, the clear
// PKCS#8 key, an encrypted verity key, a crafted ramdisk, the same package
// chosen again, and the package input with its Encrypt-button rules.
#include <sys/stat.h>

#include "verity_test_base.h"

using namespace vtest;

class VerityTest : public VerityTestBase {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpCase(); }
  void init() { SetUpRow(); }

  // Each step that fails stops the run with its box; nothing is made after it.
  void failureStopsThePipeline_data() {
    QTest::addColumn<bool>("b51");
    QTest::addColumn<bool>("ota");
    QTest::addColumn<QString>("tool");  // member to replace
    QTest::addColumn<QString>("body");  // the stand-in's script; REAL is the real tool
    QTest::addColumn<QString>("box");
    const QString fail = "echo boom; echo boom >&2; exit 5";
    const QString silent = "exit 0";
    QTest::newRow("keyconv fails")
        << false << false << "keyconv" << fail << "Generate verity key / Failed!";
    QTest::newRow("keyconv writes nothing")
        << false << false << "keyconv" << silent
        << "Generate verity key / Failed! verity key file is not exist!";
    QTest::newRow("boot unpacker fails")
        << false << false << "unpackbootimg" << fail << "Unpack boot image / Failed!";
    QTest::newRow("boot unpacker leaves no ramdisk")
        << false << false << "unpackbootimg" << silent
        << "Unpack boot image / Failed! Ram disk img not exists!";
    QTest::newRow("gzip fails") << false << false << "gzip" << fail
                                << "Unpack gzip image / Failed!";
    QTest::newRow("gzip leaves no ramdisk")
        << false << false << "gzip" << silent << "Unpack gzip image / Failed! ramdisk not exists!";
    QTest::newRow("cpio fails") << false << false << "cpio" << fail << "Unpack ramdisk / Failed!";
    QTest::newRow("ramdisk builder fails")
        << false << false << "mkbootfs" << fail << "Pack ramdisk.cpio / Failed!";
    QTest::newRow("ramdisk builder writes nothing")
        << false << false << "mkbootfs" << silent
        << "Pack ramdisk.cpio / Failed! ramdisk.cpio not exists!";
    QTest::newRow("no kernel for the boot-image writer")
        << false << false << "unpackbootimg"
        << "REAL \"$@\" || exit $?; rm -f \"$4/uImage\""
        << "Make boot image / Failed!";
    QTest::newRow("table signature fails")
        << false << false << "openssl" << fail << "Encrypt table.bin / Failed!";
    QTest::newRow("merger fails") << false << false << "mkverity" << fail
                                  << "Merge encrypted table / Failed!";
    QTest::newRow("merger writes nothing")
        << false << false << "mkverity" << silent
        << "Merge encrypted table / Failed! table.merge.bin not exists!";
    QTest::newRow("system update fails") << false << false << "packer"
                                         << "[ \"$1\" = -dm ] && exit 4; exec REAL \"$@\""
                                         << "Packing system & hash / Failed!";
    QTest::newRow("repack fails") << false << false << "packer"
                                  << "[ \"$1\" = -r ] && exit 4; exec REAL \"$@\""
                                  << "Packing Quarvel burning image / Failed!";
    QTest::newRow("repack writes nothing")
        << false << false << "packer"
        << "[ \"$1\" = -r ] && exit 0; exec REAL \"$@\""
        << "Packing Quarvel burning image / Failed!Verity burning image not exists!";
    QTest::newRow("5.1 PKCS#8 conversion fails")
        << true << false << "openssl" << fail << "Generate pk8 key / Failed!";
    QTest::newRow("5.1 table signer fails") << true << false << "veritysigner"
                                            << ""
                                            << "Sign verity table bin / Failed!";
    QTest::newRow("5.1 system update fails") << true << false << "packer"
                                             << "[ \"$1\" = -dm ] && exit 4; exec REAL \"$@\""
                                             << "Append sytem image / Failed!";
    QTest::newRow("4.4 OTA boot entry update fails") << false << true << "7z"
                                                     << "[ \"$1\" = u ] && exit 2; exec REAL \"$@\""
                                                     << "Update zip's boot.img / Failed!";
    QTest::newRow("4.4 OTA package signing fails") << false << true << "signapk"
                                                   << ""
                                                   << "Sign verity package zip / Failed!";
    QTest::newRow("5.1 OTA block image update fails")
        << true << true << "packer"
        << "[ \"$1\" = -nd ] && exit 4; exec REAL \"$@\""
        << "Merge encrypted table / Failed!";
    QTest::newRow("5.1 OTA block list update fails")
        << true << true << "7z"
        << "case \"$3\" in *system.transfer.list) exit 2;; esac; exec REAL \"$@\""
        << "Update zip's systemfilelist / Failed!";
  }
  void failureStopsThePipeline() {
    QFETCH(bool, b51);
    QFETCH(bool, ota);
    QFETCH(QString, tool);
    QFETCH(QString, body);
    QFETCH(QString, box);
    seams::ScopedSeams scope(&seams_);
    const Outcome o = Encrypt(b51, ota, [&](Keystamp_RDN& w) {
      const QMap<QString, QString*> members = {
          {"keyconv", &w.m_tools.keyConv},   {"unpackbootimg", &w.m_tools.unpackBootImg},
          {"gzip", &w.m_tools.gzip},         {"cpio", &w.m_tools.cpio},
          {"mkbootfs", &w.m_tools.mkBootFs}, {"openssl", &w.m_tools.openssl},
          {"mkverity", &w.m_tools.mkVerity}, {"packer", &w.m_tools.imagePack},
          {"7z", &w.m_tools.sevenZip},       {"veritysigner", &w.m_tools.veritySigner},
          {"signapk", &w.m_tools.signApk}};
      QString* member = members.value(tool);
      QVERIFY(member);
      if (body.isEmpty()) {
        // A jar that is not there: java fails.
        *member = NewFolder() + "/missing.jar";
        return;
      }
      QString script = body;
      script.replace("REAL", "'" + *member + "'");
      *member = Stub(tool + ".exe", script);
    });
    QCOMPARE(o.lastBox, box);
    QVERIFY2(o.boxes == 1, qPrintable(o.log));
    QVERIFY(!o.work.isEmpty());
    QVERIFY(QFileInfo(o.work).isDir());  // left for a look
    QVERIFY(!QFileInfo::exists(o.output));
    // Nothing else beside the package: no unsigned package, no unfinished
    // signed one.
    QCOMPARE(o.beside, PackageAndWork(o.package, o.work));
    QVERIFY(!o.log.contains("Success"));
    if (body.isEmpty() || body.contains(QRegularExpression("exit [245]")))
      QVERIFY2(o.log.contains("ExitCode: 0x"), qPrintable(o.log));
    if (box == "Make boot image / Failed!") {
      // The writer's message is logged and the old boot image stays.
      QVERIFY2(o.log.contains("could not load kernel"), qPrintable(o.log));
      QVERIFY(QFileInfo::exists(o.work + "/boot.PARTITION"));
    }
    if (b51) QVERIFY(!QFileInfo::exists(keys_.verityPem + ".pk8"));
  }

  // An OTA certificate and a pk8 that are not one key pair are refused
  // before anything is re-signed, with a box naming both files.
  void otaSigningPairMustMatch_data() {
    QTest::addColumn<bool>("b51");
    QTest::addColumn<QString>("pk8");  // "other": another RSA key's; "garbage": no key at all
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("4.4, pk8 of another key") << false << "other" << true;
    QTest::newRow("5.1, pk8 of another key") << true << "other" << true;
    QTest::newRow("4.4, pk8 that is no key") << false << "garbage" << false;
  }
  void otaSigningPairMustMatch() {
    QFETCH(bool, b51);
    QFETCH(QString, pk8);
    QFETCH(bool, mismatch);
    seams::ScopedSeams scope(&seams_);
    QString chosenPk8;
    if (pk8 == "other") {
      chosenPk8 = MakeOtaPair("rsa:2048").pk8;
      QVERIFY(!chosenPk8.isEmpty());
    } else {
      chosenPk8 = NewFolder() + "/garbage.pk8";
      QVERIFY(vfix::WriteAll(chosenPk8, vfix::Pattern(1200, 9)));
    }
    QString unpackBootImg;
    const Outcome o = Encrypt(b51, true, [&](Keystamp_RDN& w) {
      unpackBootImg = w.m_tools.unpackBootImg;
      verity::VerityPage& page = b51 ? w.Verity51() : w.Verity44();
      ChooseOtaPair(page, keys_.otaPem, chosenPk8);
      QVERIFY(page.Ui().encryptBtn->isEnabled());
    });
    const QString box = mismatch ? QStringLiteral(
                                       "Sign verity package zip / "
                                       "The certificate %1 does not match the key %2!")
                                       .arg(keys_.otaPem, chosenPk8)
                                 : QStringLiteral("Sign verity package zip / Failed!");
    QVERIFY2(o.lastBox == box, qPrintable(o.lastBox + "\n" + o.log));
    QCOMPARE(o.boxes, 1);
    QVERIFY(!o.log.contains("CMD: " + unpackBootImg));  // refused before the boot image
    QVERIFY(!QFileInfo::exists(o.output));
    QCOMPARE(o.beside, PackageAndWork(o.package, o.work));
  }

  // A package choice that is refused or does not unpack leaves the page
  // without a package: the earlier package's output and work folder are not
  // used, Encrypt stays disabled until a package unpacks.
  void failedPackageChoiceForgetsThePackage_data() {
    QTest::addColumn<bool>("ota");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box");
    QTest::newRow("image, packer fails") << false << "packer"
                                         << "Unpack Quarvel burning image / Failed!";
    QTest::newRow("image, table missing")
        << false << "no table"
        << "Unpack Quarvel burning image / Failed!System table bin file not exists!";
    QTest::newRow("image, path not plain ASCII")
        << false << "ascii"
        << "Input unencrypted package / Do not use non-english file path!";
    QTest::newRow("image, a FIFO")
        << false << "fifo"
        << "Input unencrypted package / Not an existing regular file: %1";
    QTest::newRow("OTA, 7-Zip cannot read it") << true << "not a zip"
                                               << "Unpack Quarvel OTA package / Failed!";
  }
  void failedPackageChoiceForgetsThePackage() {
    QFETCH(bool, ota);
    QFETCH(QString, how);
    QFETCH(QString, box);
    seams::ScopedSeams scope(&seams_);
    const vfix::Firmware* fw = Shared();
    QVERIFY(fw);
    const QString good = CopyPackage(ota ? fw->ota44 : fw->image);
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = w.Verity44();
    ChooseInputs(w, page, false, keys_.verityPem, good, ota);
    QVERIFY(seams_.boxes.isEmpty() && page.Ui().encryptBtn->isEnabled());
    const QString goodWork = page.State().workPath;
    QVERIFY(QFileInfo(goodWork).isDir());

    // The second package: a burning image, which 7-Zip cannot read as an OTA package.
    QString bad = CopyPackage(fw->image);
    const QString realPacker = w.m_tools.imagePack;
    if (how == "packer")
      w.m_tools.imagePack = Stub("QvlImagePack.exe", "exit 2");
    else if (how == "no table")
      w.m_tools.imagePack = Stub(
          "QvlImagePack.exe", QStringLiteral("'%1' \"$@\" && rm \"$3/table.bin\"").arg(realPacker));
    else if (how == "ascii")
      bad = QFileInfo(bad).absolutePath() + QString::fromUtf8("/\xe5\x9b\xbe.img");
    else if (how == "fifo") {
      QVERIFY(QFile::remove(bad));
      QVERIFY(::mkfifo(QFile::encodeName(bad).constData(), 0600) == 0);
    }
    seams_.packageAnswers = {
        wf::PackageChoice{bad, QString::fromLatin1(ota ? kOtaFilter : kImageFilter)}};
    w.ui.inVerityPackageBtn->click();
    w.m_tools.imagePack = realPacker;
    QCOMPARE(LastBox(seams_), box.contains("%1") ? box.arg(bad) : box);
    QVERIFY(!page.Ui().encryptBtn->isEnabled());

    // The key (and the signing pair) chosen again do not bring Encrypt back.
    seams_.fileAnswers = QStringList{keys_.verityPem};
    w.ui.inVerityKeyBtn->click();
    if (ota) ChooseOtaPair(page, keys_.otaPem, keys_.otaPk8);
    QVERIFY(!page.Ui().encryptBtn->isEnabled());
    QVERIFY(w.ui.inVerityPackage->text().isEmpty() && w.ui.outVerityPackage->text().isEmpty());
    QVERIFY(page.State().packagePath.isEmpty() && page.State().workPath.isEmpty() &&
            page.State().outPath.isEmpty());
    QVERIFY(!QFileInfo::exists(goodWork));
    // Nothing is left beside the package that failed.
    if (how != "ascii")
      QCOMPARE(Entries(QFileInfo(bad).absolutePath()), QStringList{QFileInfo(bad).fileName()});

    // A package that unpacks does.
    const int boxes = seams_.boxes.size();
    seams_.packageAnswers = {
        wf::PackageChoice{good, QString::fromLatin1(ota ? kOtaFilter : kImageFilter)}};
    w.ui.inVerityPackageBtn->click();
    QCOMPARE(seams_.boxes.size(), boxes);
    QVERIFY(page.Ui().encryptBtn->isEnabled());
    QCOMPARE(w.ui.inVerityPackage->text(), good);
    QCOMPARE(w.ui.outVerityPackage->text(),
             ota ? page.State().signedZipPath : page.State().outPath);
    QVERIFY(w.ui.outVerityPackage->text().startsWith(QFileInfo(good).absolutePath() + "/"));
  }

  // The clear PKCS#8 key is created owner-only; openssl fills it as it is.
  void pk8CopyIsOwnerOnly() {
    seams::ScopedSeams scope(&seams_);
    const QString modes = NewFolder() + "/modes";
    const Outcome o = Encrypt(true, false, [&](Keystamp_RDN& w) {
      w.m_tools.openssl = Stub(
          "openssl.exe", QStringLiteral("'%1' \"$@\"; rc=$?\nwhile [ $# -gt 0 ]; do "
                                        "[ \"$1\" = -out ] && stat -c %a \"$2\" >> '%2'; shift; "
                                        "done\nexit $rc")
                             .arg(w.m_tools.openssl, modes));
    });
    QCOMPARE(o.lastBox, QStringLiteral("Dm-verity / Success!"));
    QCOMPARE(vfix::ReadAll(modes), QByteArray("600\n"));
    QVERIFY(!QFileInfo::exists(keys_.verityPem + ".pk8"));
  }

  // An encrypted verity key fails at once: no pass phrase is waited for.
  void encryptedKeyFailsWithoutPrompt() {
    seams::ScopedSeams scope(&seams_);
    const Outcome o = Encrypt(
        false, false,
        [&](Keystamp_RDN& w) {
          // keyconv itself refuses an encrypted key; stand in for it to reach
          // the table signature.
          const QString conv = NewFolder() + "/conv";
          vfix::Run(Bin("keyconv.exe"), {keys_.verityPem, conv});
          w.m_tools.keyConv = Stub("keyconv.exe", QStringLiteral("cp '%1' \"$2\"").arg(conv));
        },
        keys_.encryptedPem);
    QCOMPARE(o.lastBox, QStringLiteral("Encrypt table.bin / Failed!"));
  }

  // On the window: the crafted ramdisk stops the run, and nothing lands
  // where its links point.
  void craftedRamdiskStopsTheRun() {
    seams::ScopedSeams scope(&seams_);
    vfix::Firmware fw;
    QVERIFY2(fw.Make(NewFolder(), {"vendor/planted=file:x"}), qPrintable(fw.error));
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = w.Verity44();
    ChooseInputs(w, page, false, keys_.verityPem, fw.image, false);
    QVERIFY(page.Ui().encryptBtn->isEnabled());
    page.Ui().encryptBtn->click();
    QCOMPARE(LastBox(seams_), QStringLiteral("Unpack ramdisk / Failed!"));
    QVERIFY(LogText(w).contains("Ramdisk refused"));
    QVERIFY(!LogText(w).contains("CMD: " + w.m_tools.cpio));
    QVERIFY(!QFileInfo::exists(fw.sentinelDir + "/planted"));
    // Removing the work folder keeps the links' targets.
    Keystamp_RDN::RemoveDirTree(page.State().workPath);
    QVERIFY(QFileInfo::exists(fw.sentinelFile));
  }

  // Choosing the same package again removes the work folder; Encrypt then
  // unpacks the package afresh.
  void samePackageAgainThenEncryptUnpacksAfresh() {
    seams::ScopedSeams scope(&seams_);
    const vfix::Firmware* fw = Shared();
    QVERIFY(fw);
    const QString package = CopyPackage(fw->image);
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = w.Verity44();
    ChooseInputs(w, page, false, keys_.verityPem, package, false);
    const QString firstWork = page.State().workPath;
    QVERIFY(QFileInfo(firstWork).isDir());
    ChooseInputs(w, page, false, keys_.verityPem, package, false);
    QVERIFY(page.State().workPath.isEmpty());
    QVERIFY(!QFileInfo::exists(firstWork));
    QVERIFY(page.Ui().encryptBtn->isEnabled());
    page.Ui().encryptBtn->click();
    QVERIFY2(LastBox(seams_) == "Dm-verity / Success!", qPrintable(LastBox(seams_) + LogText(w)));
    QVERIFY(LogText(w).contains("CMD: " + w.m_tools.imagePack + " -d " + package));
    QVERIFY(QFileInfo::exists(page.State().outPath));
  }

  // The package input: Cancel, refused paths, the filter's mode, missing
  // verity files and the Encrypt-button rules.
  void packageInput() {
    seams::ScopedSeams scope(&seams_);
    const vfix::Firmware* fw = Shared();
    QVERIFY(fw);
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = w.Verity51();
    wf::PackageChoice answer;
    QString offered;
    // The package question answers `answer` and notes the filters it offered.
    auto choosePackage = [&] {
      seams_.packageAnswers = {answer};
      w.ui.in51VerityPackageBtn->click();
      if (!seams_.packageQuestions.isEmpty()) offered = seams_.packageQuestions.last().filter;
    };

    // Cancel: only the shared time stamp changes.
    w.m_strTimeStamp.clear();
    choosePackage();
    QVERIFY(!w.m_strTimeStamp.isEmpty());
    QVERIFY(page.State().packagePath.isEmpty() && page.State().workPath.isEmpty());
    QCOMPARE(offered,
             QStringLiteral("Quarvel burnning image (*.img);;Quarvel OTA package (*.zip)"));
    {
      testsupport::ScopedOverride noJava(g_bJavaEnvOk, false);
      choosePackage();
    }
    QCOMPARE(offered, QString::fromLatin1(kImageFilter));

    // A path that is not plain ASCII.
    answer = {QString::fromUtf8("/tmp/\xe5\x9b\xbe/a.img"), kImageFilter};
    choosePackage();
    QCOMPARE(LastBox(seams_),
             QStringLiteral("Input unencrypted package / Do not use non-english file path!"));

    // The filter decides: a zip under the image filter goes to the packer.
    answer = {CopyPackage(fw->ota51), kImageFilter};
    choosePackage();
    QCOMPARE(page.State().mode, 0);
    QCOMPARE(LastBox(seams_), QStringLiteral("Unpack Quarvel burning image / Failed!"));
    QVERIFY(!page.Ui().encryptBtn->isEnabled());

    // A packer that leaves out the table.
    const QString packer = w.m_tools.imagePack;
    w.m_tools.imagePack =
        Stub("QvlImagePack.exe",
             QStringLiteral("'%1' \"$@\" && rm \"$3/verity_table.bin\"").arg(packer));
    answer = {CopyPackage(fw->image), kImageFilter};
    choosePackage();
    QCOMPARE(
        LastBox(seams_),
        QStringLiteral("Unpack Quarvel burning image / Failed!System table bin file not exists!"));
    QVERIFY(!page.Ui().encryptBtn->isEnabled());
    w.m_tools.imagePack = packer;

    // Package first, then the key: the key enables Encrypt.
    answer = {CopyPackage(fw->image), kImageFilter};
    const int boxes = seams_.boxes.size();
    choosePackage();
    QCOMPARE(seams_.boxes.size(), boxes);
    QVERIFY(!page.Ui().encryptBtn->isEnabled());
    QCOMPARE(w.ui.in51VerityPackage->text(), answer.file);
    QCOMPARE(seams_.history, QStringList{QFileInfo(answer.file).absolutePath()});
    seams_.fileAnswers = QStringList{keys_.verityPem};
    w.ui.in51VerityKeyBtn->click();
    QVERIFY(page.Ui().encryptBtn->isEnabled());
    QCOMPARE(w.ui.out51VerityPackage->text(), page.State().outPath);
    QCOMPARE(page.State().convKeyPath, keys_.verityPem + ".verity_key");

    // OTA mode: Encrypt waits for the whole signing pair.
    answer = {CopyPackage(fw->ota51), kOtaFilter};
    choosePackage();
    QCOMPARE(seams_.boxes.size(), boxes);
    QCOMPARE(page.State().mode, 1);
    QVERIFY(!page.Ui().encryptBtn->isEnabled());
    QVERIFY(page.Ui().signPemBtn->isEnabled() && page.Ui().signPk8Btn->isEnabled());
    seams_.fileAnswers = QStringList{keys_.otaPem};
    page.Ui().signPemBtn->click();
    QVERIFY(!page.Ui().encryptBtn->isEnabled());
    seams_.fileAnswers = QStringList{keys_.otaPk8};
    page.Ui().signPk8Btn->click();
    QVERIFY(page.Ui().encryptBtn->isEnabled());
    QVERIFY(w.ui.out51VerityPackage->text().endsWith(".verity.sign.zip"));
    // Back to a burning image: the signing pair is forgotten.
    answer = {CopyPackage(fw->image), kImageFilter};
    choosePackage();
    QVERIFY(page.State().otaPemPath.isEmpty() && page.State().otaPk8Path.isEmpty());
    QVERIFY(!page.Ui().signPemBtn->isEnabled());
    QVERIFY(page.Ui().encryptBtn->isEnabled());
  }
};

VERITY_TEST_MAIN(VerityTest)
#include "verity_test.moc"
