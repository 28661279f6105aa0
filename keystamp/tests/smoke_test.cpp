// Starts the real keystamp from its application folder on a virtual X
// display (xvfb-run) and drives it with keystamp/tests/xvfb_smoke.py: the
// Java warning answered with Escape, and the main window reached and closed.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

class SmokeTest : public QObject {
  Q_OBJECT

 private slots:
  void startsUnderX_data() {
    QTest::addColumn<QString>("scenario");
    QTest::newRow("java warning, Escape") << "no-java";
    QTest::newRow("main window") << "java";
  }
  void startsUnderX() {
    QFETCH(QString, scenario);
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty()) QSKIP("xvfb-run is not installed (scripts/install-deps.sh)");
    QProcess driver;
    driver.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    driver.setProcessEnvironment(env);
    driver.start(xvfbRun, {"-a", "python3", KS_SOURCE_DIR "/keystamp/tests/xvfb_smoke.py",
                           KS_APP_DIR, scenario});
    QVERIFY(driver.waitForStarted());
    QVERIFY(driver.waitForFinished(180000));
    const QByteArray output = driver.readAll();
    QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0,
             output.constData());
    QVERIFY2(output.contains("ok " + scenario.toUtf8()), output.constData());
  }
};

QTEST_MAIN(SmokeTest)
#include "smoke_test.moc"
