// Start-up: the Java check against fake java programs (the banner table),
// the JDK's bin folder on the child's search path, and the warning that
// offers to go on without Java.
#include <QtTest>

#include <QApplication>

#include "keystamp_rdn.h"
#include "scripted_seams.h"
#include "startup.h"
#include "stub_tools.h"

// Each test calls the start-up functions directly, not through a process: java stubs go in
// temporary folders, and the checks read the globals g_bJavaEnvOk, g_strJavaHome, g_colorRed and
// g_colorBlack that those functions leave behind.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the shell body of a stub named java and whether CheckJavaEnv should accept it.
  // The banner decides: "java version" or "openjdk version" is accepted on stdout as well as on
  // stderr, and even with exit 1. Other wording, different letter case and silence are refused.
  void banner_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("expected");
    QTest::newRow("Oracle banner on stderr")
        << "echo 'java version \"1.8.0_202\"' >&2\necho 'Java(TM) SE Runtime' >&2" << true;
    QTest::newRow("Debian OpenJDK banner")
        << "echo 'openjdk version \"17.0.15\" 2025-04-15' >&2\n"
           "echo 'OpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)' >&2"
        << true;
    QTest::newRow("banner on stdout") << "echo 'openjdk version \"11\"'" << true;
    QTest::newRow("banner but non-zero exit") << "echo 'java version \"9\"' >&2\nexit 1" << true;
    QTest::newRow("other wording") << "echo 'OpenJDK Runtime Environment' >&2" << false;
    QTest::newRow("case differs") << "echo 'Java Version 8' >&2" << false;
    QTest::newRow("silent") << "exit 0" << false;
    // The stub gives up when reading standard input fails, and the row expects false, so the check
    // must leave java nothing to read.
    QTest::newRow("prompting java gets no answer")
        << "read x || { echo 'no input' >&2; exit 1; }\necho 'java version \"8\"' >&2" << false;
    // An empty body writes no stub, so PATH below holds no java at all.
    QTest::newRow("no java at all") << QString() << false;
  }
  void banner() {
    QFETCH(QString, body);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    const QString home = dir.filePath("jdk");
    const QString args = dir.filePath("args.txt");
    // The stub writes its arguments into args.txt, one per line, before it runs the row's body.
    if (!body.isEmpty())
      stubs::WriteStub(home + "/bin", "java",
                       QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n").arg(args) + body);
    QProcessEnvironment env;
    // The environment is built from nothing but this PATH, so the stub is the only java the check
    // can find.
    env.insert("PATH", home + "/bin");  // no system java behind it
    QCOMPARE(CheckJavaEnv(env, dir.filePath("no-default-jvm")), expected);
    // The check must run java with exactly one argument, -version.
    if (!body.isEmpty()) QCOMPARE(stubs::ReadLines(args), QStringList{"-version"});
  }

  // The JDK found through JAVA_HOME is searched last on the child's PATH,
  // and keystamp's own environment is left alone.
  void childPathEndsWithJdkBin() {
    QTemporaryDir dir;
    const QString home = dir.filePath("jdk");
    const QString seen = dir.filePath("path.txt");
    stubs::WriteStub(home + "/bin", "java",
                     QStringLiteral("echo \"$PATH\" > '%1'\necho 'openjdk version \"17\"' >&2")
                         .arg(seen));
    QProcessEnvironment env;
    env.insert("JAVA_HOME", home);
    // The trailing colon stays in the expected child PATH below: the JDK's bin folder is joined
    // straight after it.
    env.insert("PATH", "/nonexistent:");
    // This is saved so the test can show that the check changed only the child's environment,
    // never keystamp's own PATH.
    const QByteArray ownPath = qgetenv("PATH");
    QVERIFY(CheckJavaEnv(env, dir.filePath("no-default-jvm")));
    QCOMPARE(g_strJavaHome, home);
    QCOMPARE(stubs::ReadLines(seen), QStringList{"/nonexistent:" + home + "/bin"});
    QCOMPARE(qgetenv("PATH"), ownPath);

    QProcess proc;
    // When JAVA_HOME names a folder that is never created, SetupJavaEnv fails and clears
    // g_strJavaHome to an empty string.
    env.insert("JAVA_HOME", dir.filePath("none"));
    QVERIFY(!SetupJavaEnv(&proc, env, dir.filePath("no-default-jvm")));
    QCOMPARE(g_strJavaHome, QString());
  }

  void warningOffersToGoOn_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goOn");
    QTest::newRow("Discard") << int(QMessageBox::Discard) << true;
    // Only Discard goes on without Java; Cancel gives false.
    QTest::newRow("Cancel (also Escape and closing)") << int(QMessageBox::Cancel) << false;
  }
  void warningOffersToGoOn() {
    QFETCH(int, answer);
    QFETCH(bool, goOn);
    seams::ScriptedSeams scripted;
    // Only one answer is queued, and the count check below makes sure exactly one box was shown.
    scripted.boxAnswers << QMessageBox::StandardButton(answer);
    seams::ScopedSeams scope(&scripted);
    QCOMPARE(AskGoOnWithoutJava(), goOn);
    QCOMPARE(scripted.boxes.size(), 1);
    const seams::ScriptedSeams::Box& box = scripted.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Java environment"));
    // The two halves of the text are joined by twelve spaces, and the text is compared character
    // for character.
    QCOMPARE(box.text, QStringLiteral("Please install JDK and configurate variable environment "
                                      "\"path\" and restart computer,") +
                           QString(12, QLatin1Char(' ')) + QStringLiteral("than run APP again!"));
    QCOMPARE(box.buttons, QMessageBox::Discard | QMessageBox::Cancel);
  }

  // The start-up sequence with a fake java first on keystamp's PATH.
  void startUp_data() {
    QTest::addColumn<QString>("banner");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<bool>("javaOk");
    QTest::addColumn<bool>("warned");
    QTest::newRow("java runs") << "openjdk version \"17.0.15\"" << int(QMessageBox::NoButton)
                               << true << true << false;
    // The stub prints "no such thing", which is no accepted banner, so the check fails and the
    // warning is shown.
    QTest::newRow("no java, Discard") << "no such thing" << int(QMessageBox::Discard) << true
                                      << false << true;
    // The program ends before anything looks at the flag.
    QTest::newRow("no java, Cancel") << "no such thing" << int(QMessageBox::Cancel) << false
                                     << true << true;
  }
  void startUp() {
    QFETCH(QString, banner);
    QFETCH(int, answer);
    QFETCH(bool, windowShown);
    QFETCH(bool, javaOk);
    QFETCH(bool, warned);
    // Start-up decides the Java state; the next test finds it as it was.
    testsupport::ScopedOverride java(g_bJavaEnvOk, true);
    QTemporaryDir dir;
    stubs::WriteStub(dir.filePath("jdk/bin"), "java", "echo '" + banner + "' >&2");
    const QByteArray savedPath = qgetenv("PATH");
    const QByteArray savedHome = qgetenv("JAVA_HOME");
    // The stub folder goes first on PATH and JAVA_HOME is unset, so KeystampMain finds this java
    // through PATH ahead of any system one.
    qputenv("PATH", QFile::encodeName(dir.filePath("jdk/bin")) + ":" + savedPath);
    qunsetenv("JAVA_HOME");
    seams::ScriptedSeams scripted;
    // The java-runs row queues no answer, and warned=false then checks that no box appeared.
    if (answer != QMessageBox::NoButton) scripted.boxAnswers << QMessageBox::StandardButton(answer);
    seams::ScopedSeams scope(&scripted);

    bool shown = false;
    QObject context;
    // The zero-delay timer fires once KeystampMain is running its event loop. It notes whether a
    // visible Keystamp_RDN is among the top-level widgets, then quits so that KeystampMain
    // returns.
    QTimer::singleShot(0, &context, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<Keystamp_RDN*>(w) && w->isVisible()) shown = true;
      QApplication::quit();
    });
    const int code = KeystampMain(*qApp);
    // The environment is put back before the QCOMPARE calls, because a failing QCOMPARE returns
    // from the test early.
    qputenv("PATH", savedPath);
    // JAVA_HOME is restored only if it was set before; an unset one stays unset.
    if (!savedHome.isNull()) qputenv("JAVA_HOME", savedHome);

    QCOMPARE(code, 0);
    QCOMPARE(shown, windowShown);
    QCOMPARE(g_bJavaEnvOk, javaOk);
    QCOMPARE(scripted.boxes.size(), warned ? 1 : 0);
    // In every row, even when the banner is refused, g_strJavaHome holds the jdk folder above the
    // java found on PATH.
    QCOMPARE(g_strJavaHome, dir.filePath("jdk"));
  }

  // This runs after startUp, so a true g_bJavaEnvOk also shows that the ScopedOverride restored
  // the flag after the no-Java rows.
  void colours() {
    QCOMPARE(g_colorRed, QColor(255, 0, 0, 255));
    QCOMPARE(g_colorBlack, QColor(0, 0, 0, 255));
    QVERIFY(g_bJavaEnvOk);
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
