// One-step key generation with a stand-in batch in an application folder
// whose path holds a blank and quotes: the batch's arguments, a new
// owner-only key folder for every run, and the failures: no length, no key
// folder, a batch that cannot start, a non-zero exit, a result file the
// batch did not write.
#include <QCoreApplication>

#include "key_pages_fixture.h"
#include "onestep_page.h"
#include "quick_waiting.h"

namespace {

// Records its arguments in argv.txt beside itself, writes the package and the
// pattern into the key folder ($1) unless one is named in `skip`, prints a
// line and exits with `code`.
QString Batch(const QString& skip, int code) {
  return QStringLiteral(
             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv.txt\"\n"
             "for f in qvl-user-key.sig SECURE_BOOT_SET; do\n"
             "  [ \"$f\" = '%1' ] || printf '%s' \"$f\" > \"$1/$f\"\n"
             "done\n"
             "echo 'batch ran'\n"
             "exit %2\n")
      .arg(skip)
      .arg(code);
}

class OneStep : public keytest::Fixture {
 public:
  OneStep() { QDir().mkpath(bin); }

  QString WriteBatch(const QString& skip, int code, bool bExecutable = true) {
    const QString path =
        stubs::WriteStub(bin, QStringLiteral("QVL_RDN_GEN_SECURE_KEY.bat"), Batch(skip, code));
    if (!bExecutable) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }
  void Run(const char* length) {
    if (QByteArray(length) == "1024") window.ui.rsa1024radio_InOneStepGenKey->setChecked(true);
    if (QByteArray(length) == "2048") window.ui.rsa2048radio_InOneStepGenKey->setChecked(true);
    Call("oneStepGenerateQvlKey");
  }
  QStringList Argv() const { return stubs::ReadLines(bin + QStringLiteral("/argv.txt")); }
  QStringList KeyFolders() const {
    return QDir(app + QStringLiteral("/key")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }

  // Blank, single and double quote in the program folder.
  QString app = dir.path() + QStringLiteral("/my app 'q\" dir");
  QString bin = app + QStringLiteral("/bin");

 private:
  testsupport::ScopedOverride<QString> appFolder_{onestep::g_strAppFolder, app};
};

}  // namespace

class OneStepTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  void batchBuildsKeysInANewFolder_data() {
    QTest::addColumn<QString>("length");
    QTest::newRow("1024") << "1024";
    QTest::newRow("2048") << "2048";
  }
  void batchBuildsKeysInANewFolder() {
    QFETCH(QString, length);
    OneStep t;
    t.WriteBatch(QString(), 0);
    t.Run(qPrintable(length));
    QVERIFY2(!t.BoxList().contains("oneStepGenerateQvlKey | Failed!"), qPrintable(t.Log()));
    QCOMPARE(t.BoxList(), QStringList{"oneStepGenerateQvlKey | Build Quarvel keys OK"});
    const QStringList folders = t.KeyFolders();
    QCOMPARE(folders.size(), 1);
    QVERIFY(QRegularExpression("^\\d{14}$").match(folders[0]).hasMatch());
    const QString keyFolder = t.app + "/key/" + folders[0];
    QCOMPARE(keytest::Mode(keyFolder), 0700);
    // Key folder, length and engine name arrive as one argument each.
    QCOMPARE(t.Argv(), QStringList({keyFolder, length, "qvl_encrypt_sn4e.exe"}));
    QCOMPARE(t.window.ui.outOneStep_qvlUserKey->text(), keyFolder + "/qvl-user-key.sig");
    QCOMPARE(t.window.ui.outOneStep_qvlSecureBootSet->text(), keyFolder + "/SECURE_BOOT_SET");
    QVERIFY(t.Log().contains("batch ran"));
  }

  void engineNameIsFixed() {
    OneStep t;
    t.WriteBatch(QString(), 0);
    QVERIFY(QMetaObject::invokeMethod(&t.window, "HandleModelRDN", Qt::DirectConnection));
    t.Run("1024");
    QCOMPARE(t.Argv().value(2), QString("qvl_encrypt_sn4e.exe"));
  }

  void runsInOneSecondGetTheirOwnFolders() {
    OneStep t;
    t.WriteBatch(QString(), 0);
    t.Run("1024");
    t.Run("1024");
    const QStringList folders = t.KeyFolders();
    QCOMPARE(folders.size(), 2);
    for (const QString& folder : folders) QCOMPARE(keytest::Mode(t.app + "/key/" + folder), 0700);
    QCOMPARE(t.BoxList(), QStringList({"oneStepGenerateQvlKey | Build Quarvel keys OK",
                                       "oneStepGenerateQvlKey | Build Quarvel keys OK"}));
  }

  void failures_data() {
    QTest::addColumn<QString>("skip");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("box");
    QTest::newRow("non-zero exit") << "" << 3 << "oneStepGenerateQvlKey | Failed!";
    QTest::newRow("no key package")
        << "qvl-user-key.sig" << 0
        << "oneStepGenerateQvlKey | Failed! qvl-user-key.sig is not exist!";
    QTest::newRow("no efuse pattern")
        << "SECURE_BOOT_SET" << 0
        << "oneStepGenerateQvlKey | Failed! SECURE_BOOT_SET is not exist!";
  }
  void failures() {
    QFETCH(QString, skip);
    QFETCH(int, code);
    QFETCH(QString, box);
    OneStep t;
    t.WriteBatch(skip, code);
    t.Run("2048");
    QCOMPARE(t.BoxList(), QStringList{box});
  }

  // A batch that cannot be started fails as any such program does (exit
  // code -1100); it is never handed to a shell, and the log names it.
  void batchThatCannotStart_data() {
    QTest::addColumn<bool>("bWrite");
    QTest::addColumn<QString>("line");
    QTest::newRow("missing") << false << "Key batch not exists: %1";
    QTest::newRow("not executable") << true << "Key batch is not executable: %1";
  }
  void batchThatCannotStart() {
    QFETCH(bool, bWrite);
    QFETCH(QString, line);
    OneStep t;
    const QString batch = t.bin + "/QVL_RDN_GEN_SECURE_KEY.bat";
    if (bWrite) t.WriteBatch(QString(), 0, false);
    t.Run("1024");
    QCOMPARE(t.BoxList(), QStringList{"oneStepGenerateQvlKey | Failed!"});
    const QStringList log = t.Log().split('\n');
    QVERIFY2(log.contains("ExitCode: 0xfffffbb4"), qPrintable(t.Log()));
    QVERIFY2(log.contains(line.arg(batch)), qPrintable(t.Log()));
    QVERIFY(!QFileInfo::exists(t.bin + "/argv.txt"));
  }

  void noLengthChosen() {
    OneStep t;
    t.WriteBatch(QString(), 0);
    t.Run("");
    QCOMPARE(t.BoxList(), QStringList{"oneStepGenerateQvlKey | pls select RSA length"});
    QVERIFY(!QFileInfo::exists(t.app + "/key"));
    QVERIFY(!QFileInfo::exists(t.bin + "/argv.txt"));
  }

  void keyFolderThatCannotBeMade() {
    OneStep t;
    t.WriteBatch(QString(), 0);
    t.window.ui.outOneStep_qvlUserKey->setText("earlier");
    keytest::WriteFileBytes(t.app + "/key", "a file where the key folder should be");
    t.Run("1024");
    QCOMPARE(t.BoxList(), QStringList{"oneStepGenerateQvlKey | Fail in mkdir for key"});
    QCOMPARE(t.window.ui.outOneStep_qvlUserKey->text(), QString("earlier"));
    QVERIFY(!QFileInfo::exists(t.bin + "/argv.txt"));
  }
};

QTEST_MAIN(OneStepTest)
#include "onestep_test.moc"
