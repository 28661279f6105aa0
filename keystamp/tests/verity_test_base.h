// What the dm-verity window tests share: the window pointed at the bin
// folder, the inputs chosen as an operator chooses them, the independent
// checks of a re-signed boot image, system image and OTA package, and a
// run of Encrypt with one tool replaced.
#pragma once

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>
#include <functional>

#include "java_env.h"
#include "keystamp_rdn.h"
#include "log_pane.h"
#include "quick_waiting.h"
#include "scripted_seams.h"
#include "stub_tools.h"
#include "verity_fixture.h"
#include "verity_page.h"
#include "workflow_support.h"

namespace vtest {

using vfix::Bin;

inline constexpr char kImageFilter[] = "Quarvel burnning image (*.img)";
inline constexpr char kOtaFilter[] = "Quarvel OTA package (*.zip)";

inline void PointToolsAtBin(Keystamp_RDN& w) {
  w.m_tools.imagePack = Bin("QvlImagePack.exe");
  w.m_tools.sevenZip = Bin("7z.exe");
  w.m_tools.signApk = Bin("signapk.jar");
  w.m_tools.keyConv = Bin("keyconv.exe");
  w.m_tools.unpackBootImg = Bin("unpackbootimg.exe");
  w.m_tools.gzip = Bin("gzip.exe");
  w.m_tools.cpio = Bin("cpio.exe");
  w.m_tools.mkBootFs = Bin("mkbootfs.exe");
  w.m_tools.mkBootImg = Bin("mkbootimg.exe");
  w.m_tools.mkVerity = Bin("mkverity.exe");
  w.m_tools.openssl = Bin("openssl.exe");
  w.m_tools.veritySigner = Bin("VeritySigner.jar");
}

inline QString LastBox(const seams::ScriptedSeams& s) {
  return s.boxes.isEmpty() ? QString() : s.boxes.last().title + " / " + s.boxes.last().text;
}

inline QString LogText(Keystamp_RDN& w) { return w.ui.outMsgEdit->toPlainText(); }

inline QByteArray Sha256Hex(const QByteArray& b) {
  return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// Run by a test program's main: a re-signing run starts some twenty tools,
// which on a busy machine takes longer than Qt Test's default allowance.
inline void AllowSlowRuns() {
  if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
    qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
}

class VerityTestBase : public QObject {
 protected:
  QTemporaryDir tmp_;
  vfix::Keys keys_;
  QString missing_;
  seams::ScriptedSeams seams_;
  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;
  // The package question offers OTA packages: Java is there.
  testsupport::ScopedOverride<bool> javaOk_{g_bJavaEnvOk, true};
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
    seams_.packageAnswers = {
        wf::PackageChoice{package, QString::fromLatin1(ota ? kOtaFilter : kImageFilter)}};
    (b51 ? w.ui.in51VerityPackageBtn : w.ui.inVerityPackageBtn)->click();
    if (ota) ChooseOtaPair(page, keys_.otaPem, keys_.otaPk8);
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
    for (const QString& name : after.keys())
      QVERIFY2(!name.startsWith("system/"), qPrintable(name));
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
    QString package;
    QStringList beside;  // what the package's folder holds after the run
  };

  // The names in a folder, hidden ones included, in name order.
  static QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }
  // What a package's folder may hold after a failed run: the package and
  // the page's work folder, nothing else.
  static QStringList PackageAndWork(const QString& package, const QString& work) {
    QStringList names = {QFileInfo(package).fileName(), QFileInfo(work).fileName()};
    names.sort();
    return names;
  }

  // A key pair of its own: its x509 certificate and its pk8, as signapk
  // reads them; `keyOption` as openssl req -newkey takes it.
  struct OtaPair {
    QString pem, pk8;
  };
  OtaPair MakeOtaPair(const QString& keyOption, const QStringList& keyParams = {}) {
    const QString dir = NewFolder();
    OtaPair pair{dir + "/other.x509.pem", dir + "/other.pk8"};
    QStringList req = {"req", "-x509", "-newkey", keyOption};
    for (const QString& p : keyParams) req << "-pkeyopt" << p;
    req << QStringList{"-nodes", "-keyout", dir + "/other.key", "-out", pair.pem, "-days",
                       "2",      "-subj",   "/CN=another key"};
    const vfix::Result made = vfix::Run("openssl", req);
    const vfix::Result pk8 =
        vfix::Run("openssl", {"pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER", "-nocrypt",
                              "-in", dir + "/other.key", "-out", pair.pk8});
    if (made.status != 0 || pk8.status != 0) return OtaPair{};
    return pair;
  }

  // Chooses the OTA signing pair on a page again.
  void ChooseOtaPair(verity::VerityPage& page, const QString& pem, const QString& pk8) {
    seams_.fileAnswers = QStringList{pem};
    page.Ui().signPemBtn->click();
    seams_.fileAnswers = QStringList{pk8};
    page.Ui().signPk8Btn->click();
  }

  // Chooses the inputs with the real tools, lets `tweak` replace a tool (or
  // an input), and presses Encrypt.
  Outcome Encrypt(bool b51, bool ota, const std::function<void(Keystamp_RDN&)>& tweak,
                  const QString& key = QString()) {
    Outcome o;
    const vfix::Firmware* fw = Shared();
    if (!fw) return o;
    const QString package = CopyPackage(ota ? (b51 ? fw->ota51 : fw->ota44) : fw->image);
    o.package = package;
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = b51 ? w.Verity51() : w.Verity44();
    ChooseInputs(w, page, b51, key.isEmpty() ? keys_.verityPem : key, package, ota);
    if (!seams_.boxes.isEmpty() || !page.Ui().encryptBtn->isEnabled()) {
      o.lastBox = "inputs: " + LastBox(seams_);
      return o;
    }
    if (tweak) tweak(w);
    page.Ui().encryptBtn->click();
    o.lastBox = LastBox(seams_);
    o.boxes = seams_.boxes.size();
    o.log = LogText(w);
    o.work = page.State().workPath;
    o.output = ota ? page.State().signedZipPath : page.State().outPath;
    o.beside = Entries(QFileInfo(package).absolutePath());
    return o;
  }

  // For initTestCase: the tools and the keys.
  void SetUpCase() {
    QVERIFY(tmp_.isValid());
    missing_ = vfix::MissingTool();
    if (missing_.isEmpty()) QVERIFY2(keys_.Make(tmp_.filePath("keys")), qPrintable(keys_.error));
  }
  // For init: fresh answers; skipped while the bin folder lacks a tool.
  void SetUpRow() {
    seams_ = seams::ScriptedSeams();
    if (!missing_.isEmpty())
      QSKIP(qPrintable("the bin folder lacks " + missing_ +
                       " (build tools/, scripts/install-deps.sh)"));
  }
};

}  // namespace vtest

#define VERITY_TEST_MAIN(Class)             \
  int main(int argc, char** argv) {         \
    vtest::AllowSlowRuns();                 \
    QApplication app(argc, argv);           \
    Class test;                             \
    QTEST_SET_MAIN_SOURCE_PATH              \
    return QTest::qExec(&test, argc, argv); \
  }
