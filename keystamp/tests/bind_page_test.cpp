// The Bind page and the efuse step with an engine stand-in: the inputs and
// when they name the package, keybnd's and efsgen's argument lists, the
// package beside the signed key, a stale SECURE_BOOT_SET that must never pass
// for a new one, and the failures of either step.
#include <unistd.h>

#include "key_pages_fixture.h"
#include "quick_waiting.h"

namespace {

// keybnd writes the package and exits with bindCode (writing nothing when
// bBindWrites is false); efsgen does the same with the pattern, which it
// renames into place over an earlier one as the engine does.
QString Engine(bool bBindWrites, int bindCode, bool bEfuseWrites, int efuseCode) {
  return QStringLiteral(
             "o=$(opt --output \"$@\")\n"
             "case \"$1\" in\n"
             "  --keybnd) %1 echo 'qvl log : bound'; exit %2;;\n"
             "  --efsgen) %3 echo 'qvl log : efuse'; exit %4;;\n"
             "esac\n"
             "exit 99\n")
      .arg(bBindWrites ? "printf 'package' > \"$o\";" : "")
      .arg(bindCode)
      .arg(bEfuseWrites ? "printf 'new pattern' > \"$o.tmp\" && mv -f \"$o.tmp\" \"$o\";" : "")
      .arg(efuseCode);
}

struct Paths {
  QString user, aes, keymax;
};

// The three inputs, made in folders of their own.
Paths Files(const keytest::Fixture& f) {
  const QString d = f.dir.path();
  const Paths p = {d + "/user keys/u.k2a", d + "/aes/u.aes", d + "/signed/r.keymax.sig"};
  for (const QString& file : {p.user, p.aes, p.keymax})
    if (!QFileInfo::exists(file)) keytest::WriteFileBytes(file, "input");
  return p;
}

// Chooses the keys in the order of `order` ("u", "a", "s").
void Choose(keytest::Fixture& f, const QString& order) {
  const Paths p = Files(f);
  for (const QChar c : order) {
    if (c == 'u') {
      f.dialogs.fileAnswers << p.user;
      f.Call("InputUserKey");
    } else if (c == 'a') {
      f.dialogs.fileAnswers << p.aes;
      f.Call("InputAesKey");
    } else {
      f.dialogs.fileAnswers << p.keymax;
      f.Call("InputSignedKey");
    }
  }
}

// The folder's SECURE_BOOT_SET as a link to a pattern elsewhere, `target`.
QString LinkedPattern(const keytest::Fixture& f, const QString& target) {
  keytest::WriteFileBytes(target, "kept");
  const QString efuse = f.dir.path() + "/signed/SECURE_BOOT_SET";
  if (!QFile::link(target, efuse)) return QString();
  return efuse;
}

}  // namespace

class BindPageTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  void inputsNameThePackage_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("folder");  // of the shown package; empty: none
    QTest::newRow("user key last") << "sau"
                                   << "/user keys";
    QTest::newRow("AES key last") << "usa"
                                  << "/aes";
    QTest::newRow("signed key last, no AES key") << "us"
                                                 << "/signed";
    QTest::newRow("user key last, no AES key") << "su"
                                               << "";
  }
  void inputsNameThePackage() {
    QFETCH(QString, order);
    QFETCH(QString, folder);
    keytest::Fixture f;
    Choose(f, order);
    Keystamp_RDN& w = f.window;
    QCOMPARE(w.ui.bindBtn->isEnabled(), !folder.isEmpty());
    if (folder.isEmpty()) {
      QVERIFY(w.Bind().State().boundKey.isEmpty());
    } else {
      QCOMPARE(w.Bind().State().boundKey,
               f.dir.path() + folder + "/" + w.m_strTimeStamp + ".qvl-user-key.sig");
      QCOMPARE(w.ui.outBindUserKey->text(), w.Bind().State().boundKey);
    }
    const Paths p = Files(f);
    QCOMPARE(w.ui.inUserKey->text(), p.user);
    QCOMPARE(w.ui.inSignedUserKey->text(), p.keymax);
    const QStringList captions = {"Input user Key", "Input Aes Key", "Input singed user Key"};
    for (const auto& q : f.dialogs.fileQuestions) QVERIFY(captions.contains(q.caption));
  }

  void inputFilters() {
    keytest::Fixture f;
    Choose(f, "uas");
    const auto& q = f.dialogs.fileQuestions;
    QCOMPARE(q[0].filter,
             QString("RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)"));
    QCOMPARE(q[1].filter, QString("User aes key file (*.aes);;Advanced any file(*.*)"));
    QCOMPARE(q[2].filter, QString("Quarvel singed key file (*.sig)"));
    QCOMPARE(q[2].dir, f.dir.path() + "/aes");
  }

  void bindWritesPackageAndPattern() {
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, true, 0));
    Choose(f, "sau");
    f.Call("BindKey");
    Keystamp_RDN& w = f.window;
    const Paths p = Files(f);
    const QString package = w.Bind().State().boundKey;
    const QString efuse = f.dir.path() + "/signed/SECURE_BOOT_SET";
    // Bind moves the package beside the signed root key.
    QCOMPARE(package, f.dir.path() + "/signed/" + w.m_strTimeStamp + ".qvl-user-key.sig");
    QCOMPARE(w.ui.outBindUserKey->text(), package);
    QCOMPARE(f.Argv("--keybnd"), QStringList({"--keybnd", "--ukey", p.user, "--rootkeymax",
                                              p.keymax, "--aeskey", p.aes, "--output", package}));
    QCOMPARE(f.Argv("--efsgen"),
             QStringList({"--efsgen", "--qvluserkey", package, "--output", efuse}));
    QCOMPARE(f.BoxList(), QStringList{"Bind key and efuse patten | Success!"});
    QCOMPARE(stubs::ReadAll(efuse), QByteArray("new pattern"));
    const QString log = f.Log();
    QVERIFY(
        log.contains(QStringLiteral("%1 --keybnd --ukey %2 --rootkeymax %3 --aeskey %4 --output %5")
                         .arg(f.engine, p.user, p.keymax, p.aes, package)));
    QVERIFY(log.contains("qvl log : bound\n"));
    QVERIFY(log.contains(
        "BindKey:\n" + package + "\n" +
        QStringLiteral("%1 --efsgen --qvluserkey %2 --output %3").arg(f.engine, package, efuse)));
    QVERIFY(log.contains("BuildEfuse:\n" + efuse));
    QVERIFY(f.RedLines().isEmpty());
  }

  void withoutAesKeyTheEngineGetsAnEmptyValue() {
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, true, 0));
    Choose(f, "us");
    f.Call("BindKey");
    QCOMPARE(f.Argv("--keybnd").mid(5, 2), QStringList({"--aeskey", ""}));
    QCOMPARE(f.BoxList(), QStringList{"Bind key and efuse patten | Success!"});
  }

  // A refused choice never reaches keybnd or the efuse step: the keys chosen
  // before are bound, into the folder of the signed key chosen before.
  void refusedChoiceNeverReachesTheEngine_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("caption");
    QTest::newRow("user key") << "InputUserKey"
                              << "Input user Key";
    QTest::newRow("AES key") << "InputAesKey"
                             << "Input Aes Key";
    QTest::newRow("signed key") << "InputSignedKey"
                                << "Input singed user Key";
  }
  void refusedChoiceNeverReachesTheEngine() {
    QFETCH(QString, slot);
    QFETCH(QString, caption);
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, true, 0));
    Choose(f, "sau");
    const QString refusedDir = f.dir.path() + QString::fromUtf8("/\xe5\xaf\x86\xe9\x92\xa5");
    const QString refused = refusedDir + "/r5.keymax.sig";
    keytest::WriteFileBytes(refused, "refused");
    f.dialogs.fileAnswers << refused;
    f.Call(slot.toLatin1().constData());
    f.Call("BindKey");
    const Paths p = Files(f);
    const QString package = f.window.Bind().State().boundKey;
    QCOMPARE(QFileInfo(package).path(), f.dir.path() + "/signed");
    QCOMPARE(f.Argv("--keybnd"), QStringList({"--keybnd", "--ukey", p.user, "--rootkeymax",
                                              p.keymax, "--aeskey", p.aes, "--output", package}));
    QCOMPARE(f.BoxList(), QStringList({caption + " | Do not use non-english file path!",
                                       "Bind key and efuse patten | Success!"}));
    QCOMPARE(QDir(refusedDir).entryList(QDir::Files), QStringList{"r5.keymax.sig"});
  }

  void bindsInOneSecondNeverShareAPackage() {
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, true, 0));
    Choose(f, "sau");
    f.Call("BindKey");
    const QString first = f.window.Bind().State().boundKey;
    f.Call("BindKey");
    QVERIFY(f.window.Bind().State().boundKey != first);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(f.window.Bind().State().boundKey));
  }

  // A SECURE_BOOT_SET of an earlier bind lies in the folder; the efuse step of
  // this bind fails. The old pattern must not be taken for the new one, and
  // stays unless the engine itself replaced it.
  void stalePatternNeverPasses_data() {
    QTest::addColumn<bool>("efuseWrites");
    QTest::addColumn<int>("efuseCode");
    QTest::addColumn<QString>("efuseBox");
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("efsgen fails") << false << 1 << "Build efuse patten | Failed!"
                                  << QByteArray("stale pattern");
    QTest::newRow("efsgen fails after writing")
        << true << 7 << "Build efuse patten | Failed!" << QByteArray("new pattern");
    QTest::newRow("efsgen exits 0 without writing")
        << false << 0 << "Build efuse patten | Failed! efuse SECURE_BOOT_SET file is not exist!"
        << QByteArray("stale pattern");
  }
  void stalePatternNeverPasses() {
    QFETCH(bool, efuseWrites);
    QFETCH(int, efuseCode);
    QFETCH(QString, efuseBox);
    QFETCH(QByteArray, left);
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, efuseWrites, efuseCode));
    const QString efuse = f.dir.path() + "/signed/SECURE_BOOT_SET";
    keytest::WriteFileBytes(efuse, "stale pattern");
    Choose(f, "sau");
    f.Call("BindKey");
    QCOMPARE(f.BoxList(), QStringList({efuseBox, "gen efuse patten | failed in gen efuse patten"}));
    QCOMPARE(stubs::ReadAll(efuse), left);
    // The new package stays.
    QCOMPARE(stubs::ReadAll(f.window.Bind().State().boundKey), QByteArray("package"));
    QVERIFY(!f.Log().contains("BuildEfuse:"));
  }

  // Bind once, then again with an efuse step that fails (the engine cannot
  // protect the pattern): the folder keeps the good pattern of the first
  // bind, and the failure is reported.
  void failingEfuseStepKeepsTheEarlierPattern() {
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, true, 0));
    Choose(f, "sau");
    f.Call("BindKey");
    const QString efuse = f.dir.path() + "/signed/SECURE_BOOT_SET";
    QCOMPARE(stubs::ReadAll(efuse), QByteArray("new pattern"));
    f.SetEngine(Engine(true, 0, false, 3));
    f.Call("BindKey");
    QCOMPARE(f.BoxList(),
             QStringList({"Bind key and efuse patten | Success!", "Build efuse patten | Failed!",
                          "gen efuse patten | failed in gen efuse patten"}));
    QCOMPARE(stubs::ReadAll(efuse), QByteArray("new pattern"));
  }

  // The old pattern is a link: a failing step leaves it; the engine's new
  // pattern replaces the link itself; what it points to is never written.
  void earlierLinkIsReplacedNotFollowed() {
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, false, 1));
    Choose(f, "sau");
    const QString target = f.dir.path() + "/elsewhere/pattern";
    const QString efuse = LinkedPattern(f, target);
    f.Call("BindKey");
    QCOMPARE(f.BoxList().first(), QString("Build efuse patten | Failed!"));
    QVERIFY(QFileInfo(efuse).isSymLink());

    f.SetEngine(Engine(true, 0, true, 0));
    f.Call("BindKey");
    QCOMPARE(f.BoxList().last(), QString("Bind key and efuse patten | Success!"));
    QVERIFY(!QFileInfo(efuse).isSymLink());
    QCOMPARE(stubs::ReadAll(efuse), QByteArray("new pattern"));
    QCOMPARE(stubs::ReadAll(target), QByteArray("kept"));
  }

  // A link to an earlier pattern elsewhere, left as it was by an engine that
  // exits 0 without writing, is not this run's pattern.
  void linkLeftAsItWasNeverPasses() {
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, false, 0));
    Choose(f, "sau");
    const QString target = f.dir.path() + "/elsewhere/pattern";
    const QString efuse = LinkedPattern(f, target);
    f.Call("BindKey");
    QCOMPARE(f.BoxList().first(),
             QString("Build efuse patten | Failed! efuse SECURE_BOOT_SET file is not exist!"));
    QVERIFY(f.RedLines().contains("The efuse pattern " + efuse + " was not written by this run"));
  }

  // A chosen file that has gone or cannot be read by the time Bind is
  // pressed: Bind names it and runs nothing (keybnd would bind a random AES
  // key in the place of one it cannot read).
  void chosenFileGoneOrUnreadable_data() {
    QTest::addColumn<QString>("which");  // "u", "a", "s" as in Choose
    QTest::addColumn<QString>("how");
    QTest::newRow("AES key moved away") << "a"
                                        << "moved";
    QTest::newRow("AES key now a folder") << "a"
                                          << "folder";
    QTest::newRow("AES key unreadable") << "a"
                                        << "unreadable";
    QTest::newRow("user key moved away") << "u"
                                         << "moved";
    QTest::newRow("signed key moved away") << "s"
                                           << "moved";
  }
  void chosenFileGoneOrUnreadable() {
    QFETCH(QString, which);
    QFETCH(QString, how);
    if (how == "unreadable" && ::geteuid() == 0) QSKIP("root reads every file");
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, true, 0));
    Choose(f, "sau");
    const Paths p = Files(f);
    const QString file = which == "a" ? p.aes : which == "u" ? p.user : p.keymax;
    QString text = "Not an existing regular file: " + file;
    if (how == "moved") {
      QVERIFY(QFile::rename(file, file + ".moved"));
    } else if (how == "folder") {
      QVERIFY(QFile::remove(file));
      QVERIFY(QDir().mkpath(file));
    } else {
      QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
      text = "Cannot read the file " + file;
    }
    f.Call("BindKey");
    QCOMPARE(f.BoxList(), QStringList{"Bind key | " + text});
    QCOMPARE(f.RedLines(), QStringList{text});
    QVERIFY(!f.Ran("--keybnd"));
    QVERIFY(!f.Ran("--efsgen"));
    QVERIFY(
        QDir(f.dir.path() + "/signed").entryList({"*.qvl-user-key.sig"}, QDir::Files).isEmpty());
  }

  void bindFailures_data() {
    QTest::addColumn<bool>("bindWrites");
    QTest::addColumn<int>("bindCode");
    QTest::addColumn<QString>("box");
    QTest::newRow("non-zero exit, package written") << true << 5 << "Bind key | Failed!";
    QTest::newRow("exit 0, no package")
        << false << 0 << "Bind key | Failed! binded key file is not exist!";
  }
  void bindFailures() {
    QFETCH(bool, bindWrites);
    QFETCH(int, bindCode);
    QFETCH(QString, box);
    keytest::Fixture f;
    f.SetEngine(Engine(bindWrites, bindCode, true, 0));
    Choose(f, "sau");
    f.Call("BindKey");
    QCOMPARE(f.BoxList(), QStringList{box});
    QVERIFY(!f.Ran("--efsgen"));
    if (bindCode != 0)
      QVERIFY(f.RedLines().contains(QStringLiteral("ExitCode: 0x%1").arg(bindCode)));
  }

  // A signed key cancelled after Bind was enabled: the engine runs with the
  // empty values, and no package is named outside any folder.
  void signedKeyCancelled() {
    keytest::Fixture f;
    f.SetEngine(Engine(false, 4, true, 0));
    Choose(f, "sau");
    f.Call("InputSignedKey");  // Cancel
    f.Call("BindKey");
    QCOMPARE(f.Argv("--keybnd").mid(3, 2), QStringList({"--rootkeymax", ""}));
    QCOMPARE(f.Argv("--keybnd").last(), QString());
    QCOMPARE(f.BoxList(), QStringList{"Bind key | Failed!"});
  }

  void bindEngineThatDoesNotStart() {
    keytest::Fixture f;
    f.window.m_tools.engine = f.dir.path() + "/app/bin/none.exe";
    Choose(f, "sau");
    f.Call("BindKey");
    QCOMPARE(f.BoxList(), QStringList{"Bind key | Start bind process failed!"});
  }

  // The whole-image encryption calls the efuse step with its own paths.
  void efuseStepOnItsOwn() {
    keytest::Fixture f;
    f.SetEngine(Engine(true, 0, true, 0));
    const QString package = f.dir.path() + "/work dir/user key.sig";
    const QString out = f.dir.path() + "/work dir/bootloader.encrypt.efuse";
    keytest::WriteFileBytes(package, "package");
    QVERIFY(f.window.BuildEfusePattern(package, out));
    QCOMPARE(f.Argv("--efsgen"),
             QStringList({"--efsgen", "--qvluserkey", package, "--output", out}));
    QVERIFY(f.dialogs.boxes.isEmpty());

    f.window.m_tools.engine = f.dir.path() + "/app/bin/none.exe";
    QVERIFY(!f.window.BuildEfusePattern(package, out));
    QCOMPARE(f.BoxList(), QStringList{"gen efuse patten | Start gen efuse patten failed!"});
    QCOMPARE(stubs::ReadAll(out), QByteArray("new pattern"));  // the earlier pattern stays
  }
};

QTEST_MAIN(BindPageTest)
#include "bind_page_test.moc"
