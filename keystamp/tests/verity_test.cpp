// The two dm-verity pages on the real main window, with the real tools of
// the bin folder: the input slots and their Encrypt-button rules, the four
// end-to-end re-signing runs (4.4 and 5.1/6.0, burning image and OTA
// package) checked independently of the pipeline, the failure table, and
// crafted ramdisks.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QtTest>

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
