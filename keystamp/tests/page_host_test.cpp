// Page phases run against a host of their own, without the main window: the
// AVB probe and the engine step say what to run and how its exit code reads,
// and the host only runs it.
#include "page_host.h"

#include <QtTest>

#include "avb_probe.h"
#include "engine_step.h"

namespace {

// Records every step of a session; each step ends with the next code of
// `codes` (0 once they run out).
class FakeSession : public wf::StepSession {
 public:
  struct Ran {
    wf::ToolStep step;
    QString failTitle, failText;
    QList<int> accepted;
  };
  QList<int> codes;
  QList<Ran> ran;

  int Run(const wf::ToolStep& step, const QString& failTitle, const QString& failText,
          const QList<int>& accepted) override {
    ran.append({step, failTitle, failText, accepted});
    return codes.isEmpty() ? 0 : codes.takeFirst();
  }
  int Copy(const QString&, const QString&) override { return 0; }
  QString WorkingDirectory() const override { return QString(); }
  void SetWorkingDirectory(const QString&) override {}
};

// Records every log line and box; its tools lie in /app/bin.
class FakeHost : public wf::PageHost {
 public:
  QStringList log, boxes;

  void Log(const QString& text) override { log << text; }
  void LogRed(const QString& text) override { log << QStringLiteral("red: ") + text; }
  void Critical(const QString& title, const QString& text) override {
    boxes << title + QStringLiteral(" | ") + text;
  }
  void Information(const QString& title, const QString& text) override {
    boxes << title + QStringLiteral(" | ") + text;
  }
  bool ChooseFile(QString&, const QString&, const QString&, const QString&) override {
    return false;
  }
  wf::PackageChoice AskPackage(const QString&, const QString&) override { return {}; }
  std::unique_ptr<wf::StepSession> OpenSession(const QString&) override {
    return std::make_unique<FakeSession>();
  }
  int RunCommand(const wf::ToolStep&, const QString&) override { return 0; }
  bool RunDirect(const wf::ToolStep&, const QString&, const QString&, const QString&) override {
    return true;
  }
  bool RemoveTree(const QString&) override { return true; }
  QString TimeStamp() const override { return QString(); }
  void SetTimeStamp(const QString&) override {}
  wf::ToolPaths Tools() const override {
    wf::ToolPaths t;
    t.engine = QStringLiteral("/app/bin/engine.exe");
    t.lua = QStringLiteral("/app/bin/lua53.exe");
    t.avbScript = QStringLiteral("/app/bin/avb/qvl_avb_enc.lua");
    return t;
  }
  QString KeyFolder() const override { return QString(); }
};

}  // namespace

Q_DECLARE_METATYPE(wf::AvbProbe)

class PageHostTest : public QObject {
  Q_OBJECT

 private slots:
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
    QCOMPARE(r.step.channel, QProcess::StandardError);
    // 16 is an answer, not a failure: the host must not report it.
    QCOMPARE(r.accepted, QList<int>{16});
    QCOMPARE(r.failTitle, QStringLiteral("before_sign img"));
  }

  void engineStepAndItsResult() {
    FakeHost host;
    FakeSession steps;
    steps.codes = {0, 7};
    QVERIFY(wf::RunEngine(host, steps, QStringLiteral("/k/user.sig"), QStringLiteral("bootsig"),
                          QStringLiteral("/in/u-boot.bin"), QStringLiteral("/in/u-boot.enc"), true,
                          QString(), QStringLiteral("Encrypt bootloader"),
                          QStringLiteral("Failed! ")));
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
    QCOMPARE(host.boxes,
             QStringList{"Encrypt bootloader | Failed! Encrypted bootloader not exit!"});
    QVERIFY(host.log.isEmpty());
  }
};

QTEST_GUILESS_MAIN(PageHostTest)
#include "page_host_test.moc"
