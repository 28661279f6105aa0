// Page phases run against a host of their own, without the main window: the
// AVB probe and the engine step say what to run and how its exit code reads,
// and the host only runs it.
#include <QtTest>

#include "avb_probe.h"
#include "engine_step.h"
#include "fake_host.h"

using pagetest::FakeHost;
using pagetest::FakeSession;

// Registers wf::AvbProbe with Qt's meta-type system so it can be a data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(wf::AvbProbe)

class PageHostTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row maps the script's exit code to the probe's answer and the host log: 16 reads as "no
  // footers" and is logged as 0x10, 16 in hex; 0 and 3 log nothing.
  void avbProbeReadsTheScriptsCode_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<wf::AvbProbe>("expected");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("footers") << 0 << wf::AvbProbe::kFooters << QStringList();
    QTest::newRow("no footers") << 16 << wf::AvbProbe::kNoFooters
                                << QStringList{"Not have avb info footer, Return Code: 0x10"};
    QTest::newRow("failed") << 3 << wf::AvbProbe::kFailed << QStringList();
  }
  void avbProbeReadsTheScriptsCode() {
    QFETCH(int, code);
    QFETCH(wf::AvbProbe, expected);
    QFETCH(QStringList, log);
    FakeHost host;
    FakeSession steps;
    // The fake session gives out these codes in order, one per step run, so this single code is
    // what the probe's only step returns.
    steps.codes = {code};
    QCOMPARE(wf::ProbeAvb(host, steps, QStringLiteral("ota"), QStringLiteral("/in/parts")),
             expected);
    QCOMPARE(host.log, log);
    QCOMPARE(steps.ran.size(), 1);
    const FakeSession::Ran& r = steps.ran.first();
    QCOMPARE(r.step.kind, wf::StepKind::kTool);
    QCOMPARE(r.step.program, QStringLiteral("/app/bin/lua53.exe"));
    QCOMPARE(r.step.arguments,
             QStringList({"/app/bin/avb/qvl_avb_enc.lua", "before_sign", "ota", "/in/parts"}));
    QCOMPARE(r.step.logLine, QStringLiteral("CMD: /app/bin/lua53.exe /app/bin/avb/qvl_avb_enc.lua "
                                            "before_sign ota /in/parts"));
    // The probe asks for the script's standard error, not its standard output.
    QCOMPARE(r.step.channel, QProcess::StandardError);
    // 16 is an answer, not a failure: the host must not report it.
    QCOMPARE(r.accepted, QList<int>{16});
    QCOMPARE(r.failTitle, QStringLiteral("before_sign img"));
  }

  void engineStepAndItsResult() {
    FakeHost host;
    FakeSession steps;
    // The codes pair with the two RunEngine calls below: 0 makes the first return true, 7 makes
    // the second return false.
    steps.codes = {0, 7};
    QVERIFY(wf::RunEngine(host, steps, QStringLiteral("/k/user.sig"), QStringLiteral("bootsig"),
                          QStringLiteral("/in/u-boot.bin"), QStringLiteral("/in/u-boot.enc"), true,
                          QString(), QStringLiteral("Encrypt bootloader"),
                          QStringLiteral("Failed! ")));
    // Passing false drops "--aeskey enable", and the " " argument shows up only as the trailing
    // space after the output path in this step's log line.
    QVERIFY(!wf::RunEngine(host, steps, QStringLiteral("/k/user.sig"), QStringLiteral("binsig"),
                           QStringLiteral("/in/dtb.img"), QStringLiteral("/in/dtb.img.encrypt"),
                           false, QStringLiteral(" "), QStringLiteral("Encrypt DTB"),
                           QStringLiteral("Encrypt failed!")));
    QCOMPARE(steps.ran.size(), 2);
    QCOMPARE(steps.ran[0].step.arguments,
             QStringList({"--bootsig", "--input", "/in/u-boot.bin", "--qvluserkey", "/k/user.sig",
                          "--aeskey", "enable", "--output", "/in/u-boot.enc"}));
    QCOMPARE(steps.ran[0].step.logLine,
             QStringLiteral("CMD: /app/bin/engine.exe --bootsig --input /in/u-boot.bin "
                            "--qvluserkey /k/user.sig --aeskey enable --output /in/u-boot.enc"));
    QCOMPARE(steps.ran[1].step.logLine,
             QStringLiteral("CMD: /app/bin/engine.exe --binsig --input /in/dtb.img --qvluserkey "
                            "/k/user.sig --output /in/dtb.img.encrypt "));
    QCOMPARE(steps.ran[1].failText, QStringLiteral("Encrypt failed!"));

    // The result the step should have written is checked before it is logged.
    QVERIFY(!wf::CheckResult(host, QStringLiteral("/nonexistent/u-boot.enc"),
                             QStringLiteral("EncryptedUboot:"),
                             QStringLiteral("Encrypt bootloader"),
                             QStringLiteral("Failed! Encrypted bootloader not exit!")));
    // A missing result gives one "title | text" box built from the last two arguments, and the log
    // label is never written.
    QCOMPARE(host.boxes,
             QStringList{"Encrypt bootloader | Failed! Encrypted bootloader not exit!"});
    QVERIFY(host.log.isEmpty());
  }
};

// No main window or widgets are built here, so a GUI-less test main is enough.
QTEST_GUILESS_MAIN(PageHostTest)
#include "page_host_test.moc"
