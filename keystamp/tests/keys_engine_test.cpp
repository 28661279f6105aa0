// The key pages end to end with the real engine of the application folder:
// a key set checked record by record, a keymax that efsgen accepts, a key
// package with its SECURE_BOOT_SET that efsproc decrypts to the right AES key
// and root-key hash, and the one-step batch.
#include <QCoreApplication>
#include <QStandardPaths>

#include "key_pages_fixture.h"
#include "onestep_page.h"
#include "process_runner.h"
#include "quick_waiting.h"

namespace {

const QString kEngine = QStringLiteral(KS_APP_DIR "/bin/qvl_encrypt_sn4e.exe");
const QString kChecker = QStringLiteral(KS_SOURCE_DIR "/keystamp/tests/key_files_check.py");
// The engine's own oracles.
const QString kEngineTests = QStringLiteral(KS_SOURCE_DIR "/engine/tests");

// Runs a program; its output when it fails, else empty.
QString Problem(const qtsupport::ProcessResult& r) {
  return r.status == 0
             ? QString()
             : QStringLiteral("status %1: %2").arg(r.status).arg(QString::fromUtf8(r.out));
}
QString Run(const QStringList& argv) {
  return Problem(qtsupport::RunProcess(argv.first(), argv.mid(1)));
}

// Runs a python3 check script; fails the test with what it printed.
void CheckWith(const QString& script, const QStringList& args) {
  const QString problem = Problem(qtsupport::PythonScript(script, args));
  QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void Check(const QStringList& args) { CheckWith(kChecker, args); }

// The 208-byte key matrix the engine's key tool builds for four key files.
QByteArray ExpectedMatrix(const QString& key) {
  const qtsupport::ProcessResult r =
      qtsupport::PythonScript(kEngineTests + "/keytool.py", {"matrix", key, key, key, key});
  return r.status == 0 ? QByteArray::fromHex(r.out.trimmed()) : QByteArray();
}

// Generates one key set through the Key page; its folder.
QString GenerateKeySet(keytest::Fixture& f, int nBits, int nExp) {
  Keystamp_RDN& w = f.window;
  (nBits == 1024 ? w.ui.rsa1024radio : w.ui.rsa2048radio)->setChecked(true);
  (nExp == 65537 ? w.ui.exponent65537radio : w.ui.exponent79691radio)->setChecked(true);
  QMetaObject::invokeMethod(&w, "RSAExponetSettting", Qt::DirectConnection, Q_ARG(bool, true));
  const QString folder = w.Key().State().folder;
  const int boxes = f.dialogs.boxes.size();
  f.Call("GenerateKey");
  if (f.BoxList().mid(boxes) != QStringList{"Generate key | Success!"}) return QString();
  return folder;
}

qint64 Size(const QString& path) { return QFileInfo(path).size(); }

}  // namespace

class KeysEngineTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  void keySet_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("exp");
    QTest::newRow("1024 65537") << 1024 << 65537;
    QTest::newRow("2048 79691") << 2048 << 79691;
  }
  void keySet() {
    QFETCH(int, bits);
    QFETCH(int, exp);
    keytest::Fixture f;
    f.window.m_tools.keyGen = kEngine;
    const QString folder = GenerateKeySet(f, bits, exp);
    QVERIFY2(!folder.isEmpty(), qPrintable(f.BoxList().join('\n') + "\n" + f.Log()));
    QCOMPARE(keytest::Mode(folder), 0700);
    Check({"keyset", folder, QString::number(bits), QString::number(exp)});
    const QString n = QString::number(bits / 1024);
    CheckWith(kEngineTests + "/keyset_check.py",
              {folder + "/ned.k" + n + "a", folder + "/nex.k" + n + "e",
               folder + "/nxd.k" + n + "d", folder + "/txt.k" + n + "t", folder + "/k" + n + ".aes",
               folder + "/ned.k" + n + "a.pem", QString::number(bits), QString::number(exp), "1"});
  }

  // Sign and Bind pages on the real engine; the efuse half runs once the
  // engine has efsgen.
  void keymaxPackageAndPattern() {
    keytest::Fixture f;
    Keystamp_RDN& w = f.window;
    w.m_tools.keyGen = kEngine;
    w.m_tools.engine = kEngine;
    const QString root = GenerateKeySet(f, 1024, 65537);
    const QString user = GenerateKeySet(f, 1024, 65537);
    QVERIFY2(!root.isEmpty() && !user.isEmpty(), qPrintable(f.Log()));

    // Sign page: the root key four times, the user key, the root key signs.
    f.dialogs.fileAnswers << root + "/nex.k1e" << root + "/nex.k1e" << root + "/nex.k1e"
                          << root + "/nex.k1e" << root + "/ned.k1a" << user + "/nex.k1e";
    for (const char* slot :
         {"InputRKey1", "InputRKey2", "InputRKey3", "InputRKey4", "InputSKey", "InputUKey"})
      f.Call(slot);
    const QString keymax = w.Sign().State().signedKey;
    f.Call("SignKey");
    QCOMPARE(f.BoxList().last(), QString("Sign key | Success!"));
    QCOMPARE(Size(keymax), 2264);
    // The root and the user matrix at the end of the keymax, as the engine's
    // key tool builds them from the key files.
    const QByteArray keymaxBytes = stubs::ReadAll(keymax);
    QCOMPARE(keymaxBytes.mid(1848, 208).toHex(), ExpectedMatrix(root + "/nex.k1e").toHex());
    QCOMPARE(keymaxBytes.mid(2056, 208).toHex(), ExpectedMatrix(user + "/nex.k1e").toHex());

    // Bind page: user key, its AES key, the keymax.
    f.dialogs.fileAnswers << user + "/ned.k1a" << user + "/k1.aes" << keymax;
    for (const char* slot : {"InputUserKey", "InputAesKey", "InputSignedKey"}) f.Call(slot);
    const int boxesBefore = f.dialogs.boxes.size();
    f.Call("BindKey");
    const QString package = w.Bind().State().boundKey;
    QVERIFY2(f.Log().contains("BindKey:\n" + package), qPrintable(f.Log()));
    QCOMPARE(QFileInfo(package).absolutePath(), QFileInfo(keymax).absolutePath());
    Check({"package", package, user + "/ned.k1a", keymax, user + "/k1.aes"});

    QCOMPARE(f.BoxList().mid(boxesBefore), QStringList{"Bind key and efuse patten | Success!"});
    const QString efuse = QFileInfo(keymax).path() + "/SECURE_BOOT_SET";
    QCOMPARE(Size(efuse), 1024);
    const QString plain = f.dir.path() + "/pattern.dec";
    const QString decrypt =
        Run({kEngine, "--efsproc", "--input", efuse, "--output", plain, "--option", "decrypt"});
    QVERIFY2(decrypt.isEmpty(), qPrintable(decrypt));
    Check({"pattern", plain, keymax, user + "/k1.aes"});
    for (const QString& line : f.BoxList()) QVERIFY2(!line.contains("Failed"), qPrintable(line));

    // efsgen takes the keymax on its own too.
    const QString alone = f.dir.path() + "/keymax-only.efuse";
    const QString problem = Run({kEngine, "--efsgen", "--rootkeymax", keymax, "--output", alone});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(Size(alone), 1024);
  }

  void oneStepBatch() {
    const QString batch = QStringLiteral(KS_APP_DIR "/bin/QVL_RDN_GEN_SECURE_KEY.bat");
    QVERIFY(QFileInfo::exists(batch));
    keytest::Fixture f;
    // A copy of the application's bin folder, in a folder with a blank.
    const QString app = f.dir.path() + "/one step app";
    QDir().mkpath(app + "/bin");
    for (const QFileInfo& fi : QDir(KS_APP_DIR "/bin").entryInfoList(QDir::Files)) {
      QVERIFY(QFile::copy(fi.absoluteFilePath(), app + "/bin/" + fi.fileName()));
      QFile::setPermissions(app + "/bin/" + fi.fileName(), fi.permissions());
    }
    {
      testsupport::ScopedOverride appFolder(onestep::g_strAppFolder, app);
      f.window.ui.rsa1024radio_InOneStepGenKey->setChecked(true);
      f.Call("oneStepGenerateQvlKey");
    }
    QCOMPARE(f.BoxList(), QStringList{"oneStepGenerateQvlKey | Build Quarvel keys OK"});

    const QString package = f.window.ui.outOneStep_qvlUserKey->text();
    const QString efuse = f.window.ui.outOneStep_qvlSecureBootSet->text();
    QCOMPARE(keytest::Mode(QFileInfo(package).path()), 0700);
    QCOMPARE(Size(package), 6976);
    QCOMPARE(Size(efuse), 1024);
    // The pattern carries the package's AES key and its keymax's root-key hash.
    QFile in(package);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    keytest::WriteFileBytes(f.dir.path() + "/keymax", bytes.mid(4680, 2264));
    keytest::WriteFileBytes(f.dir.path() + "/aes", bytes.right(32));
    const QString plain = f.dir.path() + "/pattern.dec";
    const QString decrypt =
        Run({kEngine, "--efsproc", "--input", efuse, "--output", plain, "--option", "decrypt"});
    QVERIFY2(decrypt.isEmpty(), qPrintable(decrypt));
    Check({"pattern", plain, f.dir.path() + "/keymax", f.dir.path() + "/aes"});
  }
};

QTEST_MAIN(KeysEngineTest)
#include "keys_engine_test.moc"
