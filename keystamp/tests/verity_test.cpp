// The two dm-verity pages on the real main window, with the real tools of
// the bin folder: the input slots and their Encrypt-button rules, the four
// end-to-end re-signing runs (4.4 and 5.1/6.0, burning image and OTA
// package) checked independently of the pipeline, the failure table, and a
// crafted ramdisk.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QtTest>

#include <functional>

#include "dialog_seams.h"
#include "keystamp_rdn.h"
#include "package_dialog.h"
#include "startup.h"
#include "stub_tools.h"
#include "verity_fixture.h"
#include "verity_page.h"

using vfix::Bin;

namespace {

const char kImageFilter[] = "Quarvel burnning image (*.img)";
const char kOtaFilter[] = "Quarvel OTA package (*.zip)";

void PointToolsAtBin(Keystamp_RDN& w) {
  w.m_strImagePackTool = Bin("QvlImagePack.exe");
  w.m_str7zTool = Bin("7z.exe");
  w.m_strSignApkJar = Bin("signapk.jar");
  w.m_strKeyConvTool = Bin("keyconv.exe");
  w.m_strUnpackBootImgTool = Bin("unpackbootimg.exe");
  w.m_strGzipTool = Bin("gzip.exe");
  w.m_strCpioTool = Bin("cpio.exe");
  w.m_strMkBootFsTool = Bin("mkbootfs.exe");
  w.m_strMkBootImgTool = Bin("mkbootimg.exe");
  w.m_strMkVerityTool = Bin("mkverity.exe");
  w.m_strOpensslTool = Bin("openssl.exe");
  w.m_strVeritySignerJar = Bin("VeritySigner.jar");
}

QString LastBox(const seams::ScriptedSeams& s) {
  return s.boxes.isEmpty() ? QString() : s.boxes.last().title + " / " + s.boxes.last().text;
}

QString LogText(Keystamp_RDN& w) { return w.ui.outMsgEdit->toPlainText(); }

QByteArray Sha256Hex(const QByteArray& b) {
  return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

}  // namespace

class VerityTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir tmp_;
  vfix::Keys keys_;
  QString missing_;
  seams::ScriptedSeams seams_;
  int serial_ = 0;

  QString NewFolder() {
    const QString d = tmp_.filePath(QString::number(++serial_));
    QDir().mkpath(d);
    return d;
  }

  // Chooses key, package (with the filter of its mode) and, for an OTA
  // package, the signing pair on one page.
  void ChooseInputs(Keystamp_RDN& w, verity::VerityPage& page, bool b51, const QString& key,
                    const QString& package, bool ota) {
    seams_.fileAnswers = QStringList{key};
    (b51 ? w.ui.in51VerityKeyBtn : w.ui.inVerityKeyBtn)->click();
    verity::ScopedPackageDialog dialog([&](const QString&, const QString&, const QString&) {
      verity::PackageChoice c;
      c.accepted = true;
      c.file = package;
      c.filter = QString::fromLatin1(ota ? kOtaFilter : kImageFilter);
      return c;
    });
    (b51 ? w.ui.in51VerityPackageBtn : w.ui.inVerityPackageBtn)->click();
    if (ota) {
      seams_.fileAnswers = QStringList{keys_.otaPem};
      page.signPemBtn->click();
      seams_.fileAnswers = QStringList{keys_.otaPk8};
      page.signPk8Btn->click();
    }
  }

  // keyconv's own output for the verity key, made apart from the pipeline.
  QByteArray ExpectedVerityKey() {
    const QString out = NewFolder() + "/expected.verity_key";
    const vfix::Result r = vfix::Run(Bin("keyconv.exe"), {keys_.verityPem, out});
    return r.status == 0 ? vfix::ReadAll(out) : QByteArray("keyconv failed");
  }

  // The rebuilt boot image: header, layout and SHA-1 checked by the script;
  // kernel and device tree as before; in its ramdisk verity_key is keyconv's
  // output and every other entry is unchanged.
  void CheckBootImage(const vfix::Firmware& fw, const QString& bootImg) {
    const QString out = NewFolder();
    QString error;
    const QJsonObject header = vfix::CheckJson({"bootimg", bootImg, out}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(header.value("kernel_addr").toInt(), 0x1080000);
    QCOMPARE(header.value("ramdisk_addr").toInt(), 0x1000000);
    QCOMPARE(header.value("page").toInt(), 2048);
    QCOMPARE(vfix::ReadAll(out + "/kernel"), vfix::ReadAll(fw.kernel));
    QCOMPARE(vfix::ReadAll(out + "/second"), vfix::ReadAll(fw.dtb));
    const QJsonObject before = vfix::CheckJson({"cpiols", fw.ramdiskCpio}, &error);
    const QJsonObject after = vfix::CheckJson({"cpiols", out + "/ramdisk"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(after.keys(), before.keys());
    for (const QString& name : before.keys()) {
      if (name == "verity_key") continue;
      QCOMPARE(after.value(name).toArray(), before.value(name).toArray());
    }
    const QJsonArray key = after.value("verity_key").toArray();
    QCOMPARE(key.at(0).toInt() & 0170000, 0100000);  // a regular file
    QCOMPARE(key.at(1).toString().toLatin1(), Sha256Hex(ExpectedVerityKey()));
  }

  // The system image: its data as before, then the verity area whose blob
  // is the merged table (the table, signed with the verity key) followed by
  // the hash tree.
  void CheckSystemImage(const QString& systemImg, const QString& data, const QString& hashTree,
                        const QString& table, const QString& digest) {
    const QString out = NewFolder();
    QString error;
    const QJsonObject area = vfix::CheckJson({"verity", systemImg, out + "/blob"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray original = vfix::ReadAll(data);
    QCOMPARE(area.value("data_size").toInt(), original.size());
    QCOMPARE(vfix::ReadAll(systemImg).left(original.size()), original);
    const QByteArray blob = vfix::ReadAll(out + "/blob");
    const QByteArray tree = vfix::ReadAll(hashTree);
    QVERIFY(blob.size() > tree.size());
    QVERIFY(blob.endsWith(tree));
    QVERIFY(vfix::WriteAll(out + "/merged", blob.left(blob.size() - tree.size())));
    const vfix::Result split =
        vfix::Check({"merged", out + "/merged", out + "/sig", out + "/table"});
    QVERIFY2(split.status == 0, split.err.constData());
    QCOMPARE(vfix::ReadAll(out + "/table"), vfix::ReadAll(table));
    const vfix::Result verify =
        vfix::Run("openssl", {"dgst", "-" + digest, "-verify", keys_.verityPub, "-signature",
                              out + "/sig", out + "/table"});
    QVERIFY2(verify.status == 0 && verify.out.contains("Verified OK"), verify.out + verify.err);
  }

  // The signed OTA package: the replaced entries, no system folder, every
  // other entry unchanged, and a whole-file signature by the OTA key.
  void CheckOtaPackage(const vfix::Firmware& fw, const QString& original, const QString& signedZip,
                       const QStringList& replaced) {
    QString error;
    const QJsonObject before = vfix::CheckJson({"zipls", original}, &error);
    const QJsonObject after = vfix::CheckJson({"zipls", signedZip}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString& name : after.keys()) QVERIFY2(!name.startsWith("system/"), qPrintable(name));
    for (const QString& name : before.keys()) {
      if (name.startsWith("system/")) continue;
      QVERIFY2(after.contains(name), qPrintable(name));
      if (replaced.contains(name))
        QVERIFY2(after.value(name) != before.value(name), qPrintable(name));
      else
        QCOMPARE(after.value(name), before.value(name));
    }
    // The whole-file signature: made with the OTA certificate's key over
    // the package up to its comment.
    const QString sig = NewFolder();
    const vfix::Result split = vfix::Check({"otasig", signedZip, sig + "/sig", sig + "/data"});
    QVERIFY2(split.status == 0, split.err.constData());
    const vfix::Result verify =
        vfix::Run("openssl", {"cms", "-verify", "-inform", "DER", "-in", sig + "/sig", "-content",
                              sig + "/data", "-binary", "-noverify", "-out", sig + "/content"});
    QVERIFY2(verify.status == 0, verify.err.constData());
    const vfix::Result certs =
        vfix::Run("openssl", {"pkcs7", "-inform", "DER", "-in", sig + "/sig", "-print_certs"});
    const vfix::Result ours = vfix::Run("openssl", {"x509", "-in", keys_.otaPem});
    QVERIFY(!ours.out.isEmpty());
    QVERIFY2(certs.out.contains(ours.out.trimmed()), certs.out.constData());
    const QString out = NewFolder();
    QCOMPARE(vfix::Check({"zipget", signedZip, "boot.img", out + "/boot.img"}).status, 0);
    CheckBootImage(fw, out + "/boot.img");
  }

  // One firmware shared by the tests that only need its packages.
  vfix::Firmware shared_;
  bool sharedMade_ = false;
  const vfix::Firmware* Shared() {
    if (!sharedMade_) sharedMade_ = shared_.Make(NewFolder());
    return sharedMade_ ? &shared_ : nullptr;
  }
  // A package alone in a fresh folder, so outputs and work folders of one
  // test never meet another's.
  QString CopyPackage(const QString& package) {
    const QString copy = NewFolder() + "/" + QFileInfo(package).fileName();
    return QFile::copy(package, copy) ? copy : QString();
  }
  QString Stub(const QString& name, const QString& body) {
    return stubs::WriteStub(NewFolder(), name, body);
  }

  struct Outcome {
    QString lastBox;
    int boxes = 0;
    QString log;
    QString work;
    QString output;  // the page's final output
  };

  // Chooses the inputs with the real tools, lets `tweak` replace a tool, and
  // presses Encrypt.
  Outcome Encrypt(bool b51, bool ota, const std::function<void(Keystamp_RDN&)>& tweak,
                  const QString& key = QString()) {
    Outcome o;
    const vfix::Firmware* fw = Shared();
    if (!fw) return o;
    const QString package = CopyPackage(ota ? (b51 ? fw->ota51 : fw->ota44) : fw->image);
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage page = b51 ? verity::Page51(w) : verity::Page44(w);
    ChooseInputs(w, page, b51, key.isEmpty() ? keys_.verityPem : key, package, ota);
    if (!seams_.boxes.isEmpty() || !page.encryptBtn->isEnabled()) {
      o.lastBox = "inputs: " + LastBox(seams_);
      return o;
    }
    if (tweak) tweak(w);
    page.encryptBtn->click();
    o.lastBox = LastBox(seams_);
    o.boxes = seams_.boxes.size();
    o.log = LogText(w);
    o.work = *page.workPath;
    o.output = ota ? *page.signedZipPath : *page.outPath;
    return o;
  }

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    g_bJavaEnvOk = true;
    missing_ = vfix::MissingTool();
    if (missing_.isEmpty()) QVERIFY2(keys_.Make(tmp_.filePath("keys")), qPrintable(keys_.error));
  }
  void init() {
    seams_ = seams::ScriptedSeams();
    if (!missing_.isEmpty())
      QSKIP(qPrintable("the bin folder lacks " + missing_ + " (build tools/, scripts/install-deps.sh)"));
  }

  // Each step that fails stops the run with its box; nothing is made after it.
  void failureStopsThePipeline_data() {
    QTest::addColumn<bool>("b51");
    QTest::addColumn<bool>("ota");
    QTest::addColumn<QString>("tool");  // member to replace
    QTest::addColumn<QString>("body");  // the stand-in's script; REAL is the real tool
    QTest::addColumn<QString>("box");
    const QString fail = "echo boom; echo boom >&2; exit 5";
    const QString silent = "exit 0";
    QTest::newRow("keyconv fails") << false << false << "keyconv" << fail
                                   << "Generate verity key / Failed!";
    QTest::newRow("keyconv writes nothing")
        << false << false << "keyconv" << silent
        << "Generate verity key / Failed! verity key file is not exist!";
    QTest::newRow("boot unpacker fails") << false << false << "unpackbootimg" << fail
                                         << "Unpack boot image / Failed!";
    QTest::newRow("boot unpacker leaves no ramdisk")
        << false << false << "unpackbootimg" << silent
        << "Unpack boot image / Failed! Ram disk img not exists!";
    QTest::newRow("gzip fails") << false << false << "gzip" << fail
                                << "Unpack gzip image / Failed!";
    QTest::newRow("gzip leaves no ramdisk") << false << false << "gzip" << silent
                                            << "Unpack gzip image / Failed! ramdisk not exists!";
    QTest::newRow("cpio fails") << false << false << "cpio" << fail << "Unpack ramdisk / Failed!";
    QTest::newRow("ramdisk builder fails") << false << false << "mkbootfs" << fail
                                           << "Pack ramdisk.cpio / Failed!";
    QTest::newRow("ramdisk builder writes nothing")
        << false << false << "mkbootfs" << silent
        << "Pack ramdisk.cpio / Failed! ramdisk.cpio not exists!";
    QTest::newRow("no kernel for the boot-image writer")
        << false << false << "unpackbootimg" << "REAL \"$@\" || exit $?; rm -f \"$4/uImage\""
        << "Make boot image / Failed!";
    QTest::newRow("table signature fails") << false << false << "openssl" << fail
                                           << "Encrypt table.bin / Failed!";
    QTest::newRow("merger fails") << false << false << "mkverity" << fail
                                  << "Merge encrypted table / Failed!";
    QTest::newRow("merger writes nothing")
        << false << false << "mkverity" << silent
        << "Merge encrypted table / Failed! table.merge.bin not exists!";
    QTest::newRow("system update fails")
        << false << false << "packer" << "[ \"$1\" = -dm ] && exit 4; exec REAL \"$@\""
        << "Packing system & hash / Failed!";
    QTest::newRow("repack fails") << false << false << "packer"
                                  << "[ \"$1\" = -r ] && exit 4; exec REAL \"$@\""
                                  << "Packing Quarvel burning image / Failed!";
    QTest::newRow("repack writes nothing")
        << false << false << "packer" << "[ \"$1\" = -r ] && exit 0; exec REAL \"$@\""
        << "Packing Quarvel burning image / Failed!Verity burning image not exists!";
    QTest::newRow("5.1 PKCS#8 conversion fails") << true << false << "openssl" << fail
                                                 << "Generate pk8 key / Failed!";
    QTest::newRow("5.1 table signer fails") << true << false << "veritysigner" << ""
                                            << "Sign verity table bin / Failed!";
    QTest::newRow("5.1 system update fails")
        << true << false << "packer" << "[ \"$1\" = -dm ] && exit 4; exec REAL \"$@\""
        << "Append sytem image / Failed!";
    QTest::newRow("4.4 OTA boot entry update fails")
        << false << true << "7z" << "[ \"$1\" = u ] && exit 2; exec REAL \"$@\""
        << "Update zip's boot.img / Failed!";
    QTest::newRow("4.4 OTA package signing fails") << false << true << "signapk" << ""
                                                   << "Sign verity package zip / Failed!";
    QTest::newRow("5.1 OTA block image update fails")
        << true << true << "packer" << "[ \"$1\" = -nd ] && exit 4; exec REAL \"$@\""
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
          {"keyconv", &w.m_strKeyConvTool},   {"unpackbootimg", &w.m_strUnpackBootImgTool},
          {"gzip", &w.m_strGzipTool},         {"cpio", &w.m_strCpioTool},
          {"mkbootfs", &w.m_strMkBootFsTool}, {"openssl", &w.m_strOpensslTool},
          {"mkverity", &w.m_strMkVerityTool}, {"packer", &w.m_strImagePackTool},
          {"7z", &w.m_str7zTool},             {"veritysigner", &w.m_strVeritySignerJar},
          {"signapk", &w.m_strSignApkJar}};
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

  // The clear PKCS#8 key is created owner-only; openssl fills it as it is.
  void pk8CopyIsOwnerOnly() {
    seams::ScopedSeams scope(&seams_);
    const QString modes = NewFolder() + "/modes";
    const Outcome o = Encrypt(true, false, [&](Keystamp_RDN& w) {
      w.m_strOpensslTool = Stub(
          "openssl.exe", QStringLiteral("'%1' \"$@\"; rc=$?\nwhile [ $# -gt 0 ]; do "
                                        "[ \"$1\" = -out ] && stat -c %a \"$2\" >> '%2'; shift; "
                                        "done\nexit $rc")
                             .arg(w.m_strOpensslTool, modes));
    });
    QCOMPARE(o.lastBox, QStringLiteral("Dm-verity / Success!"));
    QCOMPARE(vfix::ReadAll(modes), QByteArray("600\n"));
    QVERIFY(!QFileInfo::exists(keys_.verityPem + ".pk8"));
  }

  // An encrypted verity key fails at once: no pass phrase is waited for.
  void encryptedKeyFailsWithoutPrompt() {
    seams::ScopedSeams scope(&seams_);
    const Outcome o = Encrypt(false, false, [&](Keystamp_RDN& w) {
      // keyconv itself refuses an encrypted key; stand in for it to reach
      // the table signature.
      const QString conv = NewFolder() + "/conv";
      vfix::Run(Bin("keyconv.exe"), {keys_.verityPem, conv});
      w.m_strKeyConvTool = Stub("keyconv.exe", QStringLiteral("cp '%1' \"$2\"").arg(conv));
    }, keys_.encryptedPem);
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
    verity::VerityPage page = verity::Page44(w);
    ChooseInputs(w, page, false, keys_.verityPem, fw.image, false);
    QVERIFY(page.encryptBtn->isEnabled());
    page.encryptBtn->click();
    QCOMPARE(LastBox(seams_), QStringLiteral("Unpack ramdisk / Failed!"));
    QVERIFY(LogText(w).contains("Ramdisk refused"));
    QVERIFY(!LogText(w).contains("CMD: " + w.m_strCpioTool));
    QVERIFY(!QFileInfo::exists(fw.sentinelDir + "/planted"));
    // Removing the work folder keeps the links' targets.
    Keystamp_RDN::RemoveDirTree(*page.workPath);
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
    verity::VerityPage page = verity::Page44(w);
    ChooseInputs(w, page, false, keys_.verityPem, package, false);
    const QString firstWork = *page.workPath;
    QVERIFY(QFileInfo(firstWork).isDir());
    ChooseInputs(w, page, false, keys_.verityPem, package, false);
    QVERIFY(page.workPath->isEmpty());
    QVERIFY(!QFileInfo::exists(firstWork));
    QVERIFY(page.encryptBtn->isEnabled());
    page.encryptBtn->click();
    QVERIFY2(LastBox(seams_) == "Dm-verity / Success!", qPrintable(LastBox(seams_) + LogText(w)));
    QVERIFY(LogText(w).contains("CMD: " + w.m_strImagePackTool + " -d " + package));
    QVERIFY(QFileInfo::exists(*page.outPath));
  }

  // The package input: Cancel, refused paths, the filter's mode, missing
  // verity files and the Encrypt-button rules.
  void packageInput() {
    seams::ScopedSeams scope(&seams_);
    const vfix::Firmware* fw = Shared();
    QVERIFY(fw);
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage page = verity::Page51(w);
    verity::PackageChoice answer;
    QString offered;
    verity::ScopedPackageDialog dialog([&](const QString&, const QString&, const QString& f) {
      offered = f;
      return answer;
    });

    // Cancel: only the shared time stamp changes.
    w.m_strTimeStamp.clear();
    w.ui.in51VerityPackageBtn->click();
    QVERIFY(!w.m_strTimeStamp.isEmpty());
    QVERIFY(page.packagePath->isEmpty() && page.workPath->isEmpty());
    QCOMPARE(offered, QStringLiteral("Quarvel burnning image (*.img);;Quarvel OTA package (*.zip)"));
    g_bJavaEnvOk = false;
    w.ui.in51VerityPackageBtn->click();
    g_bJavaEnvOk = true;
    QCOMPARE(offered, QString::fromLatin1(kImageFilter));

    // A path that is not plain ASCII.
    answer = {true, QString::fromUtf8("/tmp/\xe5\x9b\xbe/a.img"), kImageFilter};
    w.ui.in51VerityPackageBtn->click();
    QCOMPARE(LastBox(seams_),
             QStringLiteral("Input unencrypted package / Do not use non-english file path!"));

    // The filter decides: a zip under the image filter goes to the packer.
    answer = {true, CopyPackage(fw->ota51), kImageFilter};
    w.ui.in51VerityPackageBtn->click();
    QCOMPARE(*page.mode, 0);
    QCOMPARE(LastBox(seams_), QStringLiteral("Unpack Quarvel burning image / Failed!"));
    QVERIFY(!page.encryptBtn->isEnabled());

    // A packer that leaves out the table.
    const QString packer = w.m_strImagePackTool;
    w.m_strImagePackTool =
        Stub("QvlImagePack.exe", QStringLiteral("'%1' \"$@\" && rm \"$3/verity_table.bin\"").arg(packer));
    answer = {true, CopyPackage(fw->image), kImageFilter};
    w.ui.in51VerityPackageBtn->click();
    QCOMPARE(LastBox(seams_),
             QStringLiteral("Unpack Quarvel burning image / Failed!System table bin file not exists!"));
    QVERIFY(!page.encryptBtn->isEnabled());
    w.m_strImagePackTool = packer;

    // Package first, then the key: the key enables Encrypt.
    answer = {true, CopyPackage(fw->image), kImageFilter};
    const int boxes = seams_.boxes.size();
    w.ui.in51VerityPackageBtn->click();
    QCOMPARE(seams_.boxes.size(), boxes);
    QVERIFY(!page.encryptBtn->isEnabled());
    QCOMPARE(w.ui.in51VerityPackage->text(), answer.file);
    QCOMPARE(seams_.history, QStringList{QFileInfo(answer.file).absolutePath()});
    seams_.fileAnswers = QStringList{keys_.verityPem};
    w.ui.in51VerityKeyBtn->click();
    QVERIFY(page.encryptBtn->isEnabled());
    QCOMPARE(w.ui.out51VerityPackage->text(), *page.outPath);
    QCOMPARE(*page.convKeyPath, keys_.verityPem + ".verity_key");

    // OTA mode: Encrypt waits for the whole signing pair.
    answer = {true, CopyPackage(fw->ota51), kOtaFilter};
    w.ui.in51VerityPackageBtn->click();
    QCOMPARE(seams_.boxes.size(), boxes);
    QCOMPARE(*page.mode, 1);
    QVERIFY(!page.encryptBtn->isEnabled());
    QVERIFY(page.signPemBtn->isEnabled() && page.signPk8Btn->isEnabled());
    seams_.fileAnswers = QStringList{keys_.otaPem};
    page.signPemBtn->click();
    QVERIFY(!page.encryptBtn->isEnabled());
    seams_.fileAnswers = QStringList{keys_.otaPk8};
    page.signPk8Btn->click();
    QVERIFY(page.encryptBtn->isEnabled());
    QVERIFY(w.ui.out51VerityPackage->text().endsWith(".verity.sign.zip"));
    // Back to a burning image: the signing pair is forgotten.
    answer = {true, CopyPackage(fw->image), kImageFilter};
    w.ui.in51VerityPackageBtn->click();
    QVERIFY(page.otaPemPath->isEmpty() && page.otaPk8Path->isEmpty());
    QVERIFY(!page.signPemBtn->isEnabled());
    QVERIFY(page.encryptBtn->isEnabled());
  }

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
    verity::VerityPage page = b51 ? verity::Page51(w) : verity::Page44(w);
    ChooseInputs(w, page, b51, keys_.verityPem, package, ota);
    QVERIFY2(seams_.boxes.isEmpty(), qPrintable(LastBox(seams_) + "\n" + LogText(w)));
    QVERIFY(page.encryptBtn->isEnabled());
    const QString ts = w.m_strTimeStamp;
    const QString dir = QFileInfo(package).absolutePath() + "/";
    const QString base = QFileInfo(package).fileName().section('.', 0, 0);
    const QString output = dir + base + "." + ts + (ota ? ".verity.sign.zip" : ".verity.img");
    QCOMPARE(page.outPackage->text(), output);
    QCOMPARE(*page.workPath, dir + ts);

    page.encryptBtn->click();
    qunsetenv("KS_TOOL_LOG");
    QCOMPARE(LastBox(seams_), QStringLiteral("Dm-verity / Success!"));
    QVERIFY2(seams_.boxes.size() == 1, qPrintable(LastBox(seams_) + "\n" + LogText(w)));
    QVERIFY(QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(dir + ts));                      // work folder removed
    QCOMPARE(vfix::ReadAll(fw.sentinelFile), sentinel);         // link targets untouched
    QVERIFY(QFileInfo::exists(keys_.verityPem + ".verity_key"));
    QVERIFY(!QFileInfo::exists(keys_.verityPem + ".pk8"));      // the clear key is gone
    const QString log = LogText(w);
    QVERIFY(log.contains("CMD: " + w.m_strCpioTool + " -i -F ../ramdisk"));

    // What ran: cpio without absolute names, openssl without a pass-phrase prompt.
    const QString calls = QString::fromUtf8(vfix::ReadAll(toolLog));
    QVERIFY2(calls.contains("cpio.exe\t" + dir + ts + "/boot/rootfs\t-i\t-F\t../ramdisk\t"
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
    const QStringList replaced = b51 ? QStringList{"boot.img", "system.new.dat",
                                                   "system.transfer.list"}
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
};

QTEST_MAIN(VerityTest)
#include "verity_test.moc"
