// The Partition page on the real main window with stand-in tools: outputs
// beside the chosen files, the exact engine and AVB script calls, the AVB
// replacement of the originals (and its undoing when a step fails), the
// refusal of files from different folders, and the check-box and key rules.
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include "workflow_fixture.h"
#include "workflow_support.h"

using fixture::Call;

namespace {

QByteArray Read(const QString& path) { return stubs::ReadAll(path); }

QList<Call> Of(const QList<Call>& calls, const QString& tool) {
  QList<Call> out;
  for (const Call& c : calls)
    if (c.tool == tool) out << c;
  return out;
}

// Every file of a folder by name, with its bytes.
QMap<QString, QByteArray> Contents(const QString& dir) {
  QMap<QString, QByteArray> out;
  for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
    out[name] = Read(dir + "/" + name);
  return out;
}

}  // namespace

class PartitionPageTest : public QObject, public fixture::PageDriver {
  Q_OBJECT

 private:
  fixture::Bench bench_;
  QString key_, avbKey_;

  // The four partition files of one folder, plus its vbmeta.
  struct Files {
    QString bootloader, kernel, recovery, dtb, vbmeta;
  };
  Files MakeFiles(const QString& dir) {
    Files f{dir + "/bootloader.img", dir + "/boot.img", dir + "/recovery.img", dir + "/dtb.img",
            dir + "/vbmeta.img"};
    qtsupport::WriteAll(f.bootloader, "plain bootloader");
    qtsupport::WriteAll(f.kernel, "ANDROID! kernel");
    qtsupport::WriteAll(f.recovery, "ANDROID! recovery");
    qtsupport::WriteAll(f.dtb, "device tree");
    qtsupport::WriteAll(f.vbmeta, "vbmeta\n");
    return f;
  }
  // Checks every row, chooses its file and then the key package.
  void ChooseAll(const Files& f, bool bAvb) {
    for (QCheckBox* cb : {w_->ui.paUbootCB, w_->ui.paKernelCB, w_->ui.paRecoveryCB, w_->ui.paDTBCB})
      cb->setChecked(true);
    ChooseFile("InputPartitionUbootPath", f.bootloader);
    ChooseFile("InputPartitionKernelPath", f.kernel);
    ChooseFile("InputPartitionRecoveryPath", f.recovery);
    ChooseFile("InputPartitionDTBPath", f.dtb);
    if (bAvb) {
      w_->ui.Checkbox_AVB->setChecked(true);
      ChooseFile("InputPartitionAvbPath", avbKey_);
    }
    ChooseFile("InputPartitionUserKeyPath", key_);
  }

 private slots:
  void initTestCase() {
    key_ = bench_.Folder("keys") + "/user.qvl-user-key.sig";
    avbKey_ = bench_.Folder("keys") + "/avb.pem";
    QVERIFY(qtsupport::WriteAll(key_, "key"));
    QVERIFY(qtsupport::WriteAll(avbKey_, "avb key"));
  }
  void init() { Fresh(bench_); }
  void cleanup() { Done(); }

  // The stand-ins log each argument as the workflow passed it, also one
  // holding a backslash, a tab or a newline.
  void standInsLogArgumentsExactly() {
    const QString odd = QStringLiteral("a\tb\\c\nd e\\t");
    fixture::Run(bench_.packer(), {QStringLiteral("-x"), odd});
    const QList<Call> calls = bench_.Calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].tool, QStringLiteral("QvlImagePack.exe"));
    QCOMPARE(calls[0].args, (QStringList{QStringLiteral("-x"), odd}));
  }

  void checkBoxesFollowRows() {
    QVERIFY(!w_->ui.inPartitionKernelBtn->isEnabled());
    w_->ui.paKernelCB->setChecked(true);
    QVERIFY(w_->ui.inPartitionKernelBtn->isEnabled());
    w_->ui.paKernelCB->setCheckState(Qt::PartiallyChecked);
    QVERIFY(w_->ui.inPartitionKernelBtn->isEnabled());
    w_->ui.paKernelCB->setChecked(false);
    QVERIFY(!w_->ui.inPartitionKernelBtn->isEnabled());
    w_->ui.Checkbox_AVB->setChecked(true);
    QVERIFY(w_->ui.inPartition_AVBKeyBtn->isEnabled());
  }

  // Without AVB every secured file lands beside its input, which stays.
  void rowsAreSecuredBesideTheirFiles() {
    const Files f = MakeFiles(bench_.Folder("parts dir 'q\""));
    w_->ui.paKernelCB->setChecked(true);
    ChooseFile("InputPartitionKernelPath", f.kernel);
    QVERIFY(w_->ui.outPartitionKernelPath->text().isEmpty());  // no key package yet
    QVERIFY(!w_->ui.enPartitionBtn->isEnabled());
    ChooseAll(f, false);
    const QString ts = w_->m_strTimeStamp;
    QVERIFY(w_->ui.enPartitionBtn->isEnabled());
    QCOMPARE(w_->ui.outPartitionKernelPath->text(), f.kernel + "." + ts + ".encrypt");
    QCOMPARE(w_->Partition().State().secureBootSetPath, bench_.Folder("keys") + "/SECURE_BOOT_SET");

    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrypt / Success!"});
    const QString bl = f.bootloader + "." + ts + ".encrypt";
    QVERIFY(Read(bl).startsWith(fixture::kBootloaderMarker));
    for (const char* c : {".usb.bl2", ".usb.tpl", ".sd.bin"}) QVERIFY(QFile::exists(bl + c));
    QCOMPARE(Read(f.kernel + "." + ts + ".encrypt"),
             QByteArray(fixture::kKernelMarker) + "ANDROID! kernel");
    QCOMPARE(Read(f.dtb + "." + ts + ".encrypt"),
             QByteArray(fixture::kBinaryMarker) + "device tree");
    QCOMPARE(Read(f.kernel), QByteArray("ANDROID! kernel"));
    QCOMPARE(Read(f.bootloader), QByteArray("plain bootloader"));

    const QList<Call> engine = Of(bench_.Calls(), "qvl_encrypt_sn4e.exe");
    QCOMPARE(engine.size(), 4);
    QCOMPARE(engine[0].args, (QStringList{"--bootsig", "--input", f.bootloader, "--qvluserkey",
                                          key_, "--aeskey", "enable", "--output", bl}));
    QCOMPARE(engine[1].args, (QStringList{"--imgsig", "--input", f.kernel, "--qvluserkey", key_,
                                          "--output", f.kernel + "." + ts + ".encrypt"}));
    QCOMPARE(engine[3].args, (QStringList{"--binsig", "--input", f.dtb, "--qvluserkey", key_,
                                          "--output", f.dtb + "." + ts + ".encrypt"}));
    QVERIFY(
        HasLine(QStringLiteral("CMD: %1 --binsig --input %2 --qvluserkey %3 --output %2.%4.encrypt")
                    .arg(bench_.engine(), f.dtb, key_, ts)));
    QVERIFY(HasLine("EncryptedDTB:"));
    QVERIFY(HasLine("Tpl:"));
    QVERIFY(Of(bench_.Calls(), "lua53.exe").isEmpty());
  }

  // AVB in force: the secured files take the originals' names, the device
  // tree too, and the folder is re-signed; no backup stays behind.
  void avbReplacesOriginalsAndResigns() {
    const QString dir = bench_.Folder("avb parts");
    const Files f = MakeFiles(dir);
    ChooseAll(f, true);
    qputenv("KS_AVB_PROBE", "0");
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrypt / Success!"});
    QVERIFY(Read(f.bootloader).startsWith(fixture::kBootloaderMarker));
    QCOMPARE(Read(f.kernel), QByteArray(fixture::kKernelMarker) + "ANDROID! kernel");
    QCOMPARE(Read(f.recovery), QByteArray(fixture::kKernelMarker) + "ANDROID! recovery");
    QCOMPARE(Read(f.dtb), QByteArray(fixture::kBinaryMarker) + "device tree");
    QCOMPARE(Read(f.vbmeta), QByteArray("vbmeta\n") + fixture::kAvbResignedMarker);
    const QStringList left = QDir(dir).entryList(QDir::Files);
    for (const QString& name : left) QVERIFY2(!name.endsWith(".orig"), qPrintable(name));
    QVERIFY(left.contains("bootloader.img." + w_->m_strTimeStamp + ".encrypt.usb.tpl"));

    const QList<Call> lua = Of(bench_.Calls(), "lua53.exe");
    QCOMPARE(lua.size(), 2);
    QCOMPARE(lua[0].args, (QStringList{bench_.script(), "before_sign", "ota", dir}));
    QCOMPARE(lua[1].args, (QStringList{bench_.script(), "after_sign", "ota", dir, avbKey_}));
    QCOMPARE(QDir(lua[1].cwd).canonicalPath(), QDir(bench_.bin()).canonicalPath());
    QVERIFY(HasLine(
        QStringLiteral("CMD: %1 %2 before_sign ota %3").arg(bench_.lua(), bench_.script(), dir)));
  }

  void avbProbeWithoutFootersKeepsOriginals() {
    const Files f = MakeFiles(bench_.Folder("no-footer"));
    ChooseAll(f, true);
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrypt / Success!"});
    QVERIFY(HasLine("Not have avb info footer, Return Code: 0x10"));
    QCOMPARE(Read(f.kernel), QByteArray("ANDROID! kernel"));
    QCOMPARE(Of(bench_.Calls(), "lua53.exe").size(), 1);
  }

  void avbRefusesFilesFromDifferentFolders() {
    const Files f = MakeFiles(bench_.Folder("folder-a"));
    const Files g = MakeFiles(bench_.Folder("folder-b"));
    w_->ui.paKernelCB->setChecked(true);
    w_->ui.paRecoveryCB->setChecked(true);
    ChooseFile("InputPartitionKernelPath", f.kernel);
    ChooseFile("InputPartitionRecoveryPath", g.recovery);
    w_->ui.Checkbox_AVB->setChecked(true);
    ChooseFile("InputPartitionAvbPath", avbKey_);
    ChooseFile("InputPartitionUserKeyPath", key_);
    qputenv("KS_AVB_PROBE", "0");
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts().size(), 1);
    QVERIFY(BoxTexts().first().startsWith("Encrpting partitions / "));
    QVERIFY(Of(bench_.Calls(), "qvl_encrypt_sn4e.exe").isEmpty());
    QCOMPARE(Read(f.kernel), QByteArray("ANDROID! kernel"));
    QCOMPARE(Read(g.recovery), QByteArray("ANDROID! recovery"));
  }

  // A failure after some originals were replaced puts them all back and
  // takes the secured files away: the folder is as it was.
  void failedResignRestoresOriginals() {
    const QString dir = bench_.Folder("undo");
    const Files f = MakeFiles(dir);
    const auto before = Contents(dir);
    ChooseAll(f, true);
    const QString ts = w_->m_strTimeStamp;
    qputenv("KS_AVB_PROBE", "0");
    qputenv("KS_FAIL", "after_sign");
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"build avb sign / Failed!"});
    QCOMPARE(Contents(dir), before);
    QVERIFY(HasLine("Restored origin file:"));
    QVERIFY(HasLine(f.kernel + "." + ts + ".encrypt"));
  }

  void engineFailures_data() {
    QTest::addColumn<QByteArray>("fail");
    QTest::addColumn<QByteArray>("noOutput");
    QTest::addColumn<QString>("box");
    QTest::newRow("bootloader engine fails")
        << QByteArray("bootsig") << QByteArray() << "Encrypt bootloader / Failed! ";
    QTest::newRow("tpl companion missing")
        << QByteArray() << QByteArray(".usb.tpl")
        << "Encrypt bootloader / Failed! Encrypted tpl not exit!";
    QTest::newRow("kernel engine fails")
        << QByteArray("imgsig") << QByteArray() << "Encrypt kernel / Failed! ";
    QTest::newRow("device tree engine fails")
        << QByteArray("binsig") << QByteArray() << "Encrypt DTB / Failed! ";
  }
  void engineFailures() {
    QFETCH(QByteArray, fail);
    QFETCH(QByteArray, noOutput);
    QFETCH(QString, box);
    const QString dir = bench_.Folder(QStringLiteral("fail-%1").arg(QTest::currentDataTag()));
    const Files f = MakeFiles(dir);
    const auto before = Contents(dir);
    ChooseAll(f, true);
    qputenv("KS_AVB_PROBE", "0");
    if (!fail.isEmpty()) qputenv("KS_FAIL", fail);
    if (!noOutput.isNull()) qputenv("KS_NO_OUTPUT", noOutput);
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{box});
    QCOMPARE(HasLine("ExitCode: 0x7"), !fail.isEmpty());
    // Nothing of the failed run stays: no output of a row done before the
    // failure, no companion.
    QCOMPARE(Contents(dir), before);
    QCOMPARE(Of(bench_.Calls(), "lua53.exe").size(), 1);
  }

  // A choice that Cancel or a refused path emptied leaves its row empty on
  // screen, and Encrypt refuses with a box naming the row instead of
  // skipping it; nothing runs and the folder stays as it was.
  void emptiedChoiceRefusesEncrypt_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("bRefusedPath");
    QTest::addColumn<QString>("box");
    const struct {
      const char* slot;
      const char* caption;
      const char* box;
    } rows[] = {
        {"InputPartitionUbootPath", "Input bootloader File",
         "No bootloader file chosen: choose one or untick its row!"},
        {"InputPartitionKernelPath", "Input kernel File",
         "No kernel file chosen: choose one or untick its row!"},
        {"InputPartitionRecoveryPath", "Input Recovery File",
         "No recovery file chosen: choose one or untick its row!"},
        {"InputPartitionDTBPath", "Input DTB File",
         "No DTB file chosen: choose one or untick its row!"},
        {"InputPartitionAvbPath", "Input avb File", "No AVB key chosen: choose one or untick AVB!"},
        {"InputPartitionUserKeyPath", "Input User Key File", "No user key file chosen!"},
    };
    for (const auto& r : rows) {
      const QString box = QStringLiteral("Encrpting partitions / ") + r.box;
      QTest::addRow("%s cancelled", r.slot) << r.slot << false << box;
      QTest::addRow("%s refused", r.slot)
          << r.slot << true
          << QStringLiteral("%1 / Do not use non-english file path!\n%2").arg(r.caption, box);
    }
  }
  void emptiedChoiceRefusesEncrypt() {
    QFETCH(QString, slot);
    QFETCH(bool, bRefusedPath);
    QFETCH(QString, box);
    const QString dir = bench_.Folder(QStringLiteral("emptied-%1").arg(QTest::currentDataTag()));
    const Files f = MakeFiles(dir);
    const auto before = Contents(dir);
    ChooseAll(f, true);
    qputenv("KS_AVB_PROBE", "0");
    ChooseFile(
        slot.toLatin1().constData(),
        bRefusedPath ? dir + QString::fromUtf8("/\xe5\x88\x86\xe5\x8c\xba/boot.img") : QString());
    struct Field {
      const char* slot;
      QLineEdit* edit;
    };
    const Field fields[] = {
        {"InputPartitionUbootPath", w_->ui.inPartitionUbootPath},
        {"InputPartitionUbootPath", w_->ui.outPartitionUbootPath},
        {"InputPartitionKernelPath", w_->ui.inPartitionKernelPath},
        {"InputPartitionKernelPath", w_->ui.outPartitionKernelPath},
        {"InputPartitionRecoveryPath", w_->ui.inPartitionRecoveryPath},
        {"InputPartitionRecoveryPath", w_->ui.outPartitionRecoveryPath},
        {"InputPartitionDTBPath", w_->ui.inPartitionDTBPath},
        {"InputPartitionDTBPath", w_->ui.outPartitionDTBPath},
        {"InputPartitionAvbPath", w_->ui.inPartition_AVBKeyPath},
        {"InputPartitionUserKeyPath", w_->ui.inPartitionKeyPath},
    };
    for (const Field& fld : fields)
      if (slot == QLatin1String(fld.slot))
        QVERIFY2(fld.edit->text().isEmpty(), qPrintable(fld.edit->objectName()));
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts().join('\n'), box);
    QVERIFY(bench_.Calls().isEmpty());
    QCOMPARE(Contents(dir), before);
  }

  // A row that was unticked when the key package was chosen has no output
  // name: ticked again, it refuses Encrypt instead of handing the engine an
  // empty output.
  void tickedRowWithoutOutputRefusesEncrypt() {
    const QString dir = bench_.Folder("no output name");
    const Files f = MakeFiles(dir);
    const auto before = Contents(dir);
    w_->ui.paKernelCB->setChecked(true);
    ChooseFile("InputPartitionKernelPath", f.kernel);
    w_->ui.paKernelCB->setChecked(false);
    ChooseFile("InputPartitionUserKeyPath", key_);
    w_->ui.paKernelCB->setChecked(true);
    QVERIFY(w_->ui.outPartitionKernelPath->text().isEmpty());
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrpting partitions / No output name for the kernel file: "
                                     "choose the user key file again!"});
    QVERIFY(bench_.Calls().isEmpty());
    QCOMPARE(Contents(dir), before);
  }

  // A failed run leaves the outputs of an earlier run under the same names
  // as they were, also those of the rows done before the failure.
  void failedRunKeepsEarlierOutputs() {
    const QString dir = bench_.Folder("earlier outputs");
    const Files f = MakeFiles(dir);
    ChooseAll(f, false);
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrypt / Success!"});
    QVERIFY(qtsupport::WriteAll(f.bootloader, "changed bootloader"));
    const auto before = Contents(dir);
    qputenv("KS_FAIL", "binsig");
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), (QStringList{"Encrypt / Success!", "Encrypt DTB / Failed! "}));
    QCOMPARE(Contents(dir), before);
    QVERIFY(HasLine("Restored earlier output:"));
  }

  // No row ticked: nothing to secure, and nothing AVB may re-sign (the
  // folder's plain files would pass for secured ones).
  void nothingChecked_data() {
    QTest::addColumn<bool>("bAvb");
    QTest::addColumn<QString>("box");
    QTest::newRow("without AVB") << false << "Encrypt / Success!";
    QTest::newRow("with AVB")
        << true
        << "Encrpting partitions / No partition ticked: tick the rows to secure or untick AVB!";
  }
  void nothingChecked() {
    QFETCH(bool, bAvb);
    QFETCH(QString, box);
    const QString dir = bench_.Folder(QStringLiteral("nothing-%1").arg(QTest::currentDataTag()));
    const Files f = MakeFiles(dir);
    ChooseAll(f, bAvb);
    qputenv("KS_AVB_PROBE", "0");
    for (QCheckBox* cb : {w_->ui.paUbootCB, w_->ui.paKernelCB, w_->ui.paRecoveryCB, w_->ui.paDTBCB})
      cb->setChecked(false);
    const auto before = Contents(dir);
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{box});
    QVERIFY(bench_.Calls().isEmpty());
    QCOMPARE(Contents(dir), before);
  }

  // Which device trees are taken for secured binaries: the layout of one
  // (key hash, 512-byte steps, trailer; an AVB footer after it) with bytes
  // spread as cipher text is, plain or compressed data of that size is not.
  void dtbLayoutDecides_data() {
    QTest::addColumn<QByteArray>("dtb");
    QTest::addColumn<bool>("bRefused");
    const int secured = 32 + 4 * 512;
    QByteArray random(secured, '\0');
    QRandomGenerator rng(29);
    for (char& c : random) c = static_cast<char>(rng.bounded(256));
    QByteArray footer = "QVLAVBF1";
    for (int i = 0; i < 8; ++i) footer += static_cast<char>((quint64(secured) >> (8 * i)) & 0xff);
    footer += QByteArray(48, 'f');
    QByteArray fdt = QByteArray("\xd0\x0d\xfe\xed", 4) + QByteArray(secured - 4, '\0');
    for (int i = 64; i < secured; i += 40) fdt.replace(i, 12, "compatible\0\0");
    QTest::newRow("secured layout") << random << true;
    QTest::newRow("secured layout, AVB footer") << random + footer << true;
    QTest::newRow("plain device tree of that size") << fdt << false;
    QTest::newRow("gzip data of that size")
        << QByteArray("\x1f\x8b\x08", 3) + random.mid(3) << false;
    QTest::newRow("even bytes of another size") << random + "x" << false;
  }
  void dtbLayoutDecides() {
    QFETCH(QByteArray, dtb);
    QFETCH(bool, bRefused);
    const Files f =
        MakeFiles(bench_.Folder(QStringLiteral("layout-%1").arg(QTest::currentDataTag())));
    QVERIFY(qtsupport::WriteAll(f.dtb, dtb));
    w_->ui.paDTBCB->setChecked(true);
    ChooseFile("InputPartitionDTBPath", f.dtb);
    ChooseFile("InputPartitionUserKeyPath", key_);
    Invoke("PartitionEncrypt");
    const QString refusal =
        "Encrypt DTB / " + f.dtb + " already is a secured image: choose the plain file!";
    QCOMPARE(BoxTexts(), QStringList{bRefused ? refusal : QStringLiteral("Encrypt / Success!")});
    QCOMPARE(Of(bench_.Calls(), "qvl_encrypt_sn4e.exe").size(), bRefused ? 0 : 1);
  }

  // A later key package renews the time stamp for the checked rows only.
  void keyPackageRederivesCheckedRows() {
    const Files f = MakeFiles(bench_.Folder("rederive"));
    ChooseAll(f, false);
    const QString recoveryOut = w_->ui.outPartitionRecoveryPath->text();
    w_->ui.paRecoveryCB->setChecked(false);
    // A new second, so a new time stamp.
    QTRY_VERIFY_WITH_TIMEOUT(wf::TimeStampNow() != w_->m_strTimeStamp, 5000);
    ChooseFile("InputPartitionUserKeyPath", key_);
    const QString ts = w_->m_strTimeStamp;
    QCOMPARE(w_->ui.outPartitionKernelPath->text(), f.kernel + "." + ts + ".encrypt");
    QCOMPARE(w_->ui.outPartitionRecoveryPath->text(), recoveryOut);
    QVERIFY(!recoveryOut.contains(ts));
  }

  // What the whole-image page derives stays on that page: the Partition page
  // secures the files it chose.
  void wholeImageChoicesDoNotLeakIn() {
    const Files f = MakeFiles(bench_.Folder("own rows"));
    w_->ui.paKernelCB->setChecked(true);
    ChooseFile("InputPartitionKernelPath", f.kernel);
    ChooseFile("InputPartitionUserKeyPath", key_);
    const QString out = w_->ui.outPartitionKernelPath->text();
    w_->Entire().State().kernelPath = bench_.root() + "/elsewhere/boot.img";
    w_->Entire().State().kernelEncPath = bench_.root() + "/elsewhere/boot.img.encrypt";
    w_->Entire().State().userKeyPath = bench_.root() + "/elsewhere/other.sig";
    Invoke("PartitionEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrypt / Success!"});
    const QList<Call> engine = Of(bench_.Calls(), "qvl_encrypt_sn4e.exe");
    QCOMPARE(engine.size(), 1);
    QCOMPARE(engine[0].args,
             (QStringList{"--imgsig", "--input", f.kernel, "--qvluserkey", key_, "--output", out}));
  }
};

QTEST_MAIN(PartitionPageTest)
#include "partition_page_test.moc"
