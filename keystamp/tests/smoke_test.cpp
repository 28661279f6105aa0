// Starts the real keystamp from its application folder on a virtual X
// display (xvfb-run) and drives it with keystamp/tests/xvfb_smoke.py: the
// Java warning answered with Escape, and the main window reached and closed.
#include <QStandardPaths>
#include <QtTest>

#include "process_runner.h"
#include "python_runner.h"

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    const qtsupport::ProcessResult driver = qtsupport::RunProcess(
        xvfbRun,
        {"-a", testsupport::kPython, KS_SOURCE_DIR "/keystamp/tests/xvfb_smoke.py", KS_APP_DIR,
         scenario},
        QString(), qtsupport::Channels::kMerged, env);
    const QByteArray output = driver.out;
    QVERIFY2(driver.status == 0, output.constData());
    QVERIFY2(output.contains("ok " + scenario.toUtf8()), output.constData());
  }
};

QTEST_MAIN(SmokeTest)
#include "smoke_test.moc"
