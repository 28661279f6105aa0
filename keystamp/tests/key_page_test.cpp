// The Key page with an engine stand-in: the name table, the generator's
// argument list, the owner-only folder of each key set (never shared, also
// within one second), and the failures: a non-zero exit, each missing file,
// a generator that does not start or does not end in time.
#include "key_names.h"
#include "key_pages_fixture.h"
#include "quick_waiting.h"

namespace {

// A generator that writes every file of the set (the five it is given and
// the PEM beside the NED file) but the one named `skip`, leaves the one
// named `empty` empty (as a full disk does), prints on both channels and
// exits with `code`.
QString Generator(const QString& skip, int code, const QString& empty = QString()) {
  // QString::arg fills the lowest-numbered marker first, so skip lands in %1, code in %2 and empty
  // in %3. An empty skip or empty becomes "/no such file", a suffix no path ends with. For
  // example, skip "/nex.k1e" leaves out only the file whose path ends that way, and `: >`
  // truncates the file named by %3 to zero bytes.
  return QStringLiteral(
             "ned=$(opt --ned \"$@\")\n"
             "for p in \"$ned\" \"$(opt --nex \"$@\")\" \"$(opt --nxd \"$@\")\" "
             "\"$(opt --txt \"$@\")\" \"$(opt --aes \"$@\")\" \"$ned.pem\"; do\n"
             "  case \"$p\" in *'%1') continue;; *'%3') : > \"$p\"; continue;; esac\n"
             "  printf 'key file' > \"$p\"\n"
             "done\n"
             "echo 'qvl log : generated on stdout'\n"
             "echo 'generated on stderr' >&2\n"
             "exit %2\n")
      .arg(skip.isEmpty() ? QStringLiteral("/no such file") : skip)
      .arg(code)
      .arg(empty.isEmpty() ? QStringLiteral("/no such file") : empty);
}

// A value of 0, or any other value not listed, leaves that radio group untouched. The slot is then
// invoked directly and synchronously, so the names are in place before Choose returns.
void Choose(keytest::Fixture& f, int nBits, int nExp) {
  if (nBits == 1024) f.window.ui.rsa1024radio->setChecked(true);
  if (nBits == 2048) f.window.ui.rsa2048radio->setChecked(true);
  if (nExp == 65537) f.window.ui.exponent65537radio->setChecked(true);
  if (nExp == 79691) f.window.ui.exponent79691radio->setChecked(true);
  QVERIFY(QMetaObject::invokeMethod(&f.window, "RSAStrengthSetting", Qt::DirectConnection,
                                    Q_ARG(bool, true)));
}

// A stamp is exactly 14 digits, e.g. "20261025013000".
const QRegularExpression kStamp(QStringLiteral("^\\d{14}$"));

}  // namespace

class KeyPageTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  // The exponent is passed in hex: 65537 is 0x10001 and 79691 is 0x1374B. The length alone picks
  // the k1 or k2 file names.
  void nameTable_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("exp");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("files");  // NED, NXD, NEX, text, AES
    QTest::addColumn<QString>("len");
    QTest::addColumn<QString>("expArg");
    const QStringList k1 = {"/ned.k1a", "/nxd.k1d", "/nex.k1e", "/txt.k1t", "/k1.aes"};
    const QStringList k2 = {"/ned.k2a", "/nxd.k2d", "/nex.k2e", "/txt.k2t", "/k2.aes"};
    QTest::newRow("1024 65537") << 1024 << 65537 << "_RSA1024_E65537" << k1 << "1024"
                                << "0x10001";
    QTest::newRow("1024 79691") << 1024 << 79691 << "_RSA1024_E79691" << k1 << "1024"
                                << "0x1374B";
    QTest::newRow("2048 65537") << 2048 << 65537 << "_RSA2048_E65537" << k2 << "2048"
                                << "0x10001";
    QTest::newRow("2048 79691") << 2048 << 79691 << "_RSA2048_E79691" << k2 << "2048"
                                << "0x1374B";
  }
  // Only naming is checked. The folder is keyDir/stamp+suffix, each file is that folder plus its
  // name, and the page state and the fields agree.
  void nameTable() {
    QFETCH(int, bits);
    QFETCH(int, exp);
    QFETCH(QString, suffix);
    QFETCH(QStringList, files);
    QFETCH(QString, len);
    QFETCH(QString, expArg);
    keytest::Fixture f;
    Choose(f, bits, exp);
    Keystamp_RDN& w = f.window;
    QVERIFY(kStamp.match(w.m_strTimeStamp).hasMatch());
    const QString folder = w.m_strKeyDir + "/" + w.m_strTimeStamp + suffix;
    QCOMPARE(w.Key().State().folder, folder);
    const QStringList shown = {w.ui.outKeyRSA_NED->text(), w.ui.outKeyRSA_NXD->text(),
                               w.ui.outKeyRSA_NEX->text(), w.ui.outKeyRSA_Text->text(),
                               w.ui.outKeyAES_Text->text()};
    const QStringList members = {w.Key().State().ned, w.Key().State().nxd, w.Key().State().nex,
                                 w.Key().State().txt, w.Key().State().aes};
    QStringList expected;
    for (const QString& name : files) expected << folder + name;
    QCOMPARE(members, expected);
    QCOMPARE(shown, expected);
    QCOMPARE(w.Key().State().keyLen, len);
    QCOMPARE(w.Key().State().keyExp, expArg);
    QVERIFY(w.ui.keyGenerateBtn->isEnabled());
    QVERIFY2(!QFileInfo::exists(folder), "the folder is made by Generate only");
  }

  void oneGroupOnlyNamesNothing_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("exp");
    QTest::newRow("length only") << 2048 << 0;
    QTest::newRow("exponent only") << 0 << 79691;
  }
  // With either group left unchosen, nothing is named and Generate stays disabled.
  void oneGroupOnlyNamesNothing() {
    QFETCH(int, bits);
    QFETCH(int, exp);
    keytest::Fixture f;
    Choose(f, bits, exp);
    QVERIFY(f.window.Key().State().folder.isEmpty());
    QVERIFY(f.window.ui.outKeyRSA_NED->text().isEmpty());
    QVERIFY(!f.window.ui.keyGenerateBtn->isEnabled());
  }

  // Switching the length after both groups are chosen renames both the folder and the files,
  // keeping the exponent: 1024 becomes 2048 and ned.k1a becomes ned.k2a.
  void switchingLengthRenames() {
    keytest::Fixture f;
    Choose(f, 1024, 65537);
    f.window.ui.rsa2048radio->setChecked(true);
    QVERIFY(QMetaObject::invokeMethod(&f.window, "RSAStrengthSetting", Qt::DirectConnection,
                                      Q_ARG(bool, true)));
    QVERIFY(f.window.Key().State().folder.endsWith("_RSA2048_E65537"));
    QVERIFY(f.window.ui.outKeyRSA_NED->text().endsWith("_RSA2048_E65537/ned.k2a"));
  }

  // The clock set back an hour after a Generate: the next Generate and the
  // names after it come at once, named by the clock as it reads now.
  void clockSetBackNeverHoldsTheWindow() {
    keytest::Fixture f;
    f.SetEngine(Generator(QString(), 0));
    Choose(f, 2048, 65537);
    Keystamp_RDN& w = f.window;
    const QString firstStamp = w.m_strTimeStamp;
    f.Call("GenerateKey");
    // The second Generate runs an hour behind the first stamp. It must finish at once, and the
    // next name must come from the clock as shifted, so it sorts before firstStamp.
    testsupport::ScopedOverride<qint64> back(keys::g_nClockShiftSecs, -3600);
    const QString before = keys::CurrentTimeStamp();
    f.Call("GenerateKey");
    const QString after = keys::CurrentTimeStamp();
    QCOMPARE(f.BoxList(), QStringList({"Generate key | Success!", "Generate key | Success!"}));
    const QString next = w.m_strTimeStamp;
    QVERIFY2(next >= before && next <= after && next < firstStamp, qPrintable(next));
    QCOMPARE(w.Key().State().folder, w.m_strKeyDir + "/" + next + "_RSA2048_E65537");
    QVERIFY(!QFileInfo::exists(w.Key().State().folder));
    // Exactly the two generated sets exist; the newly shown folder is not made yet.
    QCOMPARE(QDir(w.m_strKeyDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
  }

  void generateWritesOwnerOnlyFolder() {
    keytest::Fixture f;
    f.SetEngine(Generator(QString(), 0));
    Choose(f, 1024, 79691);
    Keystamp_RDN& w = f.window;
    const QString folder = w.Key().State().folder;
    const QStringList paths = {w.Key().State().ned, w.Key().State().nex, w.Key().State().nxd,
                               w.Key().State().txt, w.Key().State().aes};
    f.Call("GenerateKey");

    // The argument order is ned, nex, nxd, txt, aes, which differs from the field order in
    // nameTable. That is why `paths` lists nex before nxd.
    QCOMPARE(f.Argv("--rsagen"), QStringList({"--rsagen", "--keylen", "1024", "--exp", "0x1374B",
                                              "--ned", paths[0], "--nex", paths[1], "--nxd",
                                              paths[2], "--txt", paths[3], "--aes", paths[4]}));
    QCOMPARE(f.BoxList(), QStringList{"Generate key | Success!"});
    QCOMPARE(keytest::Mode(folder), 0700);
    // The key directory above the set is owner-only as well.
    QCOMPARE(keytest::Mode(w.m_strKeyDir), 0700);
    const QString log = f.Log();
    QVERIFY2(log.startsWith(f.engine + " --rsagen --keylen 1024 --exp 0x1374B --ned " + paths[0]),
             qPrintable(log));
    // Both channels of the generator reach the log.
    QVERIFY(log.contains("qvl log : generated on stdout"));
    QVERIFY(log.contains("generated on stderr"));
    // The log lists each file under its label. The PEM path is the NED path plus ".pem".
    QVERIFY(log.contains(QStringList({"NED:", paths[0], "NEX:", paths[1], "NXD:", paths[2], "Text:",
                                      paths[3], "AES:", paths[4], "PEM:", paths[0] + ".pem"})
                             .join("\n")));
    QVERIFY(f.RedLines().isEmpty());
    // The page names the next set, in a folder that does not exist yet.
    QVERIFY(w.Key().State().folder != folder);
    QVERIFY(!QFileInfo::exists(w.Key().State().folder));
    QCOMPARE(w.ui.outKeyRSA_NED->text(), w.Key().State().folder + "/ned.k1a");
  }

  void runsNeverShareAFolder() {
    keytest::Fixture f;
    f.SetEngine(Generator(QString(), 0));
    Choose(f, 1024, 65537);
    QStringList folders;
    for (int i = 0; i < 2; ++i) {
      // A folder of the shown name exists already: a run of the same second.
      QDir().mkpath(f.window.Key().State().folder);
      f.Call("GenerateKey");
      // Index 6 is the NED path: --rsagen, --keylen, the length, --exp, the exponent, --ned, then
      // the path. Its parent folder is the folder that run used.
      folders << QFileInfo(f.Argv("--rsagen").value(6)).path();
    }
    QCOMPARE(f.BoxList(), QStringList({"Generate key | Success!", "Generate key | Success!"}));
    QVERIFY(folders[0] != folders[1]);
    for (const QString& folder : folders) {
      QCOMPARE(keytest::Mode(folder), 0700);
      // Six files: the five passed as arguments plus the PEM beside NED.
      QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 6);
    }
  }

  // 15 rows: one non-zero exit, a missing and an empty row for each of the six files, one that
  // does not start and one that runs too long.
  void failures_data() {
    QTest::addColumn<QString>("body");  // empty: no generator at all
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("redExitLine");  // a pattern of a red line; empty: nothing in red
    QTest::newRow("non-zero exit, all files there")
        << Generator(QString(), 3) << 30000 << QStringList{"Generate key | Failed!"}
        << "^ExitCode: 0x3$";
    const char* missing[][2] = {{"/ned.k1a", "NED"},  {"/nex.k1e", "NEX"}, {"/nxd.k1d", "NXD"},
                                {"/txt.k1t", "Text"}, {"/k1.aes", "Aes"},  {"/ned.k1a.pem", "PEM"}};
    for (const auto& m : missing) {
      const QStringList box{QStringLiteral("Generate key | Failed! %1 not exist!").arg(m[1])};
      // The file name is escaped before going into the pattern, so the dots in "/ned.k1a.pem"
      // match only dots.
      const QString red = QStringLiteral("^Not written: .*_RSA1024_E65537%1$")
                              .arg(QRegularExpression::escape(QLatin1String(m[0])));
      QTest::addRow("%s missing", m[1]) << Generator(m[0], 0) << 30000 << box << red;
      QTest::addRow("%s empty", m[1]) << Generator(QString(), 0, m[0]) << 30000 << box << red;
    }
    // An empty body makes the test point the generator at a path where no program exists. No red
    // line is expected for this row.
    QTest::newRow("does not start")
        << "" << 30000 << QStringList{"Encrypt uboot | Start encrypt process failed!"} << "";
    // The generator sleeps 20 s while the step limit is 300 ms, so the step limit ends it before
    // the tool exits.
    QTest::newRow("does not end in time")
        << "exec sleep 20" << 300 << QStringList{"Generate key | Failed!"}
        << "^ExitCode: 0xfffffbb2$";
  }
  void failures() {
    QFETCH(QString, body);
    QFETCH(int, limitMs);
    QFETCH(QStringList, boxes);
    QFETCH(QString, redExitLine);
    keytest::Fixture f;
    if (body.isEmpty()) {
      // No engine is set for this row; keyGen names a program that does not exist.
      f.window.m_tools.keyGen = f.dir.path() + "/app/bin/no-generator.exe";
    } else {
      f.SetEngine(body);
    }
    // Restored when the row ends, so other rows keep the default limit.
    testsupport::ScopedOverride limit(steps::g_nDirectStepLimitMs, limitMs);
    Choose(f, 1024, 65537);
    f.Call("GenerateKey");
    QCOMPARE(f.BoxList(), boxes);
    if (redExitLine.isEmpty()) {
      QVERIFY(f.RedLines().isEmpty());
    } else {
      // On failure, every red line is printed, joined by '|'.
      QVERIFY2(!f.RedLines().filter(QRegularExpression(redExitLine)).isEmpty(),
               qPrintable(f.RedLines().join('|')));
    }
  }
};

QTEST_MAIN(KeyPageTest)
#include "key_page_test.moc"
