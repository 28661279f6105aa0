// The shared steps on the real main window, with stub tools: the log lines
// ("CMD: ", output, "ExitCode: 0x%x"), their colours, the failure boxes, the
// Java step's heap choice and exact arguments, the command steps and the
// input step.
#include <QApplication>
#include <QTextBlock>
#include <QtTest>

#include "keystamp_rdn.h"
#include "platform.h"
#include "qqvlwaiting.h"
#include "quick_waiting.h"
#include "scripted_seams.h"
#include "startup.h"
#include "stub_tools.h"
#include "thread_refusal.h"

namespace {

// Holds one log paragraph as LogLines reads it: its text and the colour its first run is drawn in.
struct Line {
  QString text;
  QColor colour;
};

// The log paragraphs after the first `from`, with the colour each is drawn in
// (empty paragraphs report the pane's colour at their position).
QList<Line> LogLines(QTextEdit* pane, int from) {
  // Paragraphs are counted from the start of the document, and those before `from` are skipped. So
  // `from` is the block count taken before the step under test.
  QList<Line> lines;
  int index = 0;
  for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next(), ++index) {
    if (index < from) continue;
    // The colour starts as the block's own format and is then replaced by the first fragment's.
    // Because of the break, a paragraph that mixes colours reports only its first run.
    QColor colour = b.charFormat().foreground().color();
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      colour = it.fragment().charFormat().foreground().color();
      break;
    }
    lines.append({b.text(), colour});
  }
  return lines;
}

// The colours are dropped so that whole paragraph lists can be compared with one QCOMPARE.
QStringList Texts(const QList<Line>& lines) {
  QStringList texts;
  for (const Line& l : lines) texts << l.text;
  return texts;
}

}  // namespace

// All tests share one Keystamp_RDN whose log only grows. Each test therefore takes LogSize before
// its step and reads only the paragraphs after that point.
class StepsTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private:
  QTemporaryDir tmp_;
  // init resets this before each test, and each test installs it with its own ScopedSeams.
  seams::ScriptedSeams seams_;
  Keystamp_RDN* window_ = nullptr;
  QTextEdit* log() { return window_->ui.outMsgEdit; }
  // The block count is the `from` index that LogLines expects.
  int LogSize() { return log()->document()->blockCount(); }

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    // The window is created once for the whole case and deleted in cleanupTestCase.
    window_ = new Keystamp_RDN;
  }
  void cleanupTestCase() { delete window_; }
  void init() {
    seams_ = seams::ScriptedSeams();
    // The marker paragraph keeps one test's output apart from the next in the shared pane.
    log()->append(QStringLiteral("-- next test --"));
  }

  // The channel picks which stream is logged under the command line. The stub writes one word to
  // each stream, so the other word must never appear.
  void toolStepLogsCommandAndChosenChannel_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("expected");
    QTest::newRow("standard error") << int(QProcess::StandardError) << "to-err";
    QTest::newRow("standard output") << int(QProcess::StandardOutput) << "to-out";
  }
  void toolStepLogsCommandAndChosenChannel() {
    QFETCH(int, channel);
    QFETCH(QString, expected);
    seams::ScopedSeams scope(&seams_);
    const QString argv = tmp_.filePath("argv.txt"), cwd = tmp_.filePath("cwd.txt");
    const QString tool = stubs::WriteStub(
        tmp_.filePath("bin"), "engine",
        stubs::RecordingBody(argv, cwd) + "printf to-out\nprintf 'to-err' >&2\nexit 0");
    platform::QChildProcess proc(window_);
    QQvlWaiting waiting(window_);
    const int from = LogSize();
    // The command text is logged exactly as given, and the argument with a space still reaches the
    // tool as one argument.
    const int code = window_->ExcToolWithWaiting(
        &proc, &waiting, tool, {"--imgsig", "--input", "/a b/boot.img"},
        "CMD: engine --imgsig --input /a b/boot.img", QProcess::ProcessChannel(channel),
        "imgsig", "Failed!");
    QCOMPARE(code, 0);
    QCOMPARE(stubs::ReadLines(argv), (QStringList{"--imgsig", "--input", "/a b/boot.img"}));
    const QList<Line> lines = LogLines(log(), from);
    QCOMPARE(Texts(lines), (QStringList{"CMD: engine --imgsig --input /a b/boot.img", expected}));
    // On success every paragraph is black and no box is shown.
    for (const Line& l : lines) QCOMPARE(l.colour, g_colorBlack);
    QVERIFY(seams_.boxes.isEmpty());
  }

  // A tool that cannot be started: its (empty) output and fffffbb4 in red,
  // the box, and the next step's command line black again.
  void toolStepFailureIsRedAndBoxed() {
    seams::ScopedSeams scope(&seams_);
    platform::QChildProcess proc(window_);
    QQvlWaiting waiting(window_);
    const int from = LogSize();
    // -1100 is logged as a 32-bit hex value: 2^32 − 1100 = 4294966196 = 0xfffffbb4.
    QCOMPARE(window_->ExcToolWithWaiting(&proc, &waiting, tmp_.filePath("bin/none.exe"), {},
                                         "CMD: none.exe", QProcess::StandardError,
                                         "7z.exe zip", "Failed!"),
             -1100);
    // A second step on the same process and dialog shows that the failed state does not carry
    // over. Its command line is black again, and exit code 2 is returned unchanged and logged as
    // 0x2.
    const QString tool = stubs::WriteStub(tmp_.filePath("bin"), "fails",
                                          "echo 'bad input' >&2\nexit 2");
    QCOMPARE(window_->ExcToolWithWaiting(&proc, &waiting, tool, {}, "CMD: fails",
                                         QProcess::StandardError, "second", "Failed!"),
             2);
    const QList<Line> lines = LogLines(log(), from);
    // Each step ends with an empty paragraph before its ExitCode line.
    QCOMPARE(Texts(lines), (QStringList{"CMD: none.exe", "", "ExitCode: 0xfffffbb4",
                                        "CMD: fails", "bad input", "", "ExitCode: 0x2"}));
    QCOMPARE(lines[0].colour, g_colorBlack);
    QCOMPARE(lines[2].colour, g_colorRed);
    QCOMPARE(lines[3].colour, g_colorBlack);
    QCOMPARE(lines[4].colour, g_colorRed);
    QCOMPARE(lines[6].colour, g_colorRed);
    // After a failure, the pane's current text colour is set back to black, so later appends are
    // not drawn red.
    QCOMPARE(log()->textColor(), g_colorBlack);
    QCOMPARE(seams_.boxes.size(), 2);
    QCOMPARE(seams_.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(seams_.boxes[0].title, QStringLiteral("7z.exe zip"));
    QCOMPARE(seams_.boxes[0].text, QStringLiteral("Failed!"));
    // The failure box uses the Critical icon, the step's label as title, the failure message as
    // text, and Ok as its only button.
    QCOMPARE(seams_.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  // The system refuses the step's thread: the step fails at once like a tool
  // that cannot be started (fffffbb4 in red and the box), and the next step
  // of the slot, on the same dialog and process, runs.
  void refusedThreadFailsTheStep() {
    seams::ScopedSeams scope(&seams_);
    const QString argv = tmp_.filePath("refused-argv.txt"), cwd = tmp_.filePath("refused-cwd.txt");
    const QString tool = stubs::WriteStub(tmp_.filePath("bin"), "unpackbootimg",
                                          stubs::RecordingBody(argv, cwd) + "echo unpacked >&2");
    platform::QChildProcess proc(window_);
    QQvlWaiting waiting(window_);
    // Should the dialog wait for the refused thread, the thread is started
    // after a minute so that the test ends (and fails) instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    // This starts every child QThread that is neither running nor finished, which lets a dialog
    // waiting on the refused thread return.
    connect(&rescue, &QTimer::timeout, [&] {
      for (QThread* t : window_->findChildren<QThread*>())
        if (!t->isRunning() && !t->isFinished()) t->start();
    });
    const int from = LogSize();
    {
      // The refusal is scoped to the first call only, so the second call below gets its thread.
      threadrefusal::ScopedThreadRefusal refusal;
      rescue.start(60000);
      QCOMPARE(window_->ExcToolWithWaiting(&proc, &waiting, tool, {"-i", "boot.img"},
                                           "CMD: unpackbootimg -i boot.img",
                                           QProcess::StandardError, "Unpack boot image",
                                           "Failed!"),
               -1100);
      rescue.stop();
      // Exactly one thread start was refused.
      QCOMPARE(refusal.Refused(), 1);
    }
    // No argv file means the tool never ran.
    QVERIFY(!QFile::exists(argv));
    QCOMPARE(seams_.boxes.size(), 1);
    QCOMPARE(seams_.boxes[0].title, QStringLiteral("Unpack boot image"));
    QCOMPARE(seams_.boxes[0].text, QStringLiteral("Failed!"));
    QCOMPARE(window_->ExcToolWithWaiting(&proc, &waiting, tool, {"-i", "boot.img"},
                                         "CMD: unpackbootimg -i boot.img",
                                         QProcess::StandardError, "Unpack boot image", "Failed!"),
             0);
    QCOMPARE(stubs::ReadLines(argv), (QStringList{"-i", "boot.img"}));
    // The count stays at one, so the successful second run added no box.
    QCOMPARE(seams_.boxes.size(), 1);
    const QList<Line> lines = LogLines(log(), from);
    // The refused step logs no output paragraph, only an empty one before its exit code. The
    // second run's output "unpacked" follows in black.
    QCOMPARE(Texts(lines), (QStringList{"CMD: unpackbootimg -i boot.img", "",
                                        "ExitCode: 0xfffffbb4", "CMD: unpackbootimg -i boot.img",
                                        "unpacked", ""}));
    QCOMPARE(lines[2].colour, g_colorRed);
    QCOMPARE(lines[3].colour, g_colorBlack);
    QCOMPARE(lines[4].colour, g_colorBlack);
  }

  // A code the workflow takes as a result (the AVB probe's 16) is no failure;
  // a step may leave out the exit-code line.
  void acceptedCodesAndQuietSteps() {
    seams::ScopedSeams scope(&seams_);
    // The stub does nothing but exit with code 16.
    const QString tool = stubs::WriteStub(tmp_.filePath("bin"), "probe", "exit 16");
    platform::QChildProcess proc(window_);
    QQvlWaiting waiting(window_);
    const int from = LogSize();
    // The last argument lists the exit codes taken as results, so 16 is returned with no box.
    QCOMPARE(window_->ExcToolWithWaiting(&proc, &waiting, tool, {"before_sign"}, "CMD: probe",
                                         QProcess::StandardError, "avb", "Failed!", {16}),
             16);
    QVERIFY(seams_.boxes.isEmpty());
    // With only 0 accepted, 16 is now a failure and shows a box. The trailing false is the only
    // difference left between the two calls.
    QCOMPARE(window_->ExcToolWithWaiting(&proc, &waiting, tool, {}, "CMD: probe",
                                         QProcess::StandardError, "avb", "Failed!", {0}, false),
             16);
    QCOMPARE(seams_.boxes.size(), 1);
    // The joined text covers both calls, so neither one wrote an ExitCode line.
    QVERIFY(!Texts(LogLines(log(), from)).join('\n').contains("ExitCode"));
  }

  // Worked numbers: 1048576 kB × 1024 = 1073741824 = 0x40000000 bytes gives -Xmx512m, and one kB
  // more gives 0x40000400 and -Xmx1024m. With 5 GiB the logged figure stays at 0x40000000 while
  // the heap is -Xmx1024m.
  void javaStepHeapAndArguments_data() {
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<QString>("heap");
    QTest::addColumn<QString>("availLine");
    QTest::newRow("exactly 1 GiB") << QByteArray("MemAvailable: 1048576 kB\n") << "-Xmx512m"
                                   << "AvailPhys:0x40000000";
    QTest::newRow("1 KiB more") << QByteArray("MemAvailable: 1048577 kB\n") << "-Xmx1024m"
                                << "AvailPhys:0x40000400";
    QTest::newRow("5 GiB") << QByteArray("MemAvailable: 5242880 kB\n") << "-Xmx1024m"
                           << "AvailPhys:0x40000000";
  }
  void javaStepHeapAndArguments() {
    QFETCH(QByteArray, meminfo);
    QFETCH(QString, heap);
    QFETCH(QString, availLine);
    seams::ScopedSeams scope(&seams_);
    // The JDK home has a space in its name, so the log line must still quote the arguments
    // correctly.
    const QString home = tmp_.filePath("jdk home");
    const QString argv = tmp_.filePath("java-argv.txt"), path = tmp_.filePath("java-path.txt");
    // The stub writes each argument on its own line, then its PATH, and prints "signed" on stderr.
    stubs::WriteStub(home + "/bin", "java",
                     QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                    "echo \"$PATH\" > '%2'\necho signed >&2")
                         .arg(argv, path));
    const QString mem = tmp_.filePath("meminfo");
    QFile f(mem);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(meminfo);
    f.close();
    // Points the memory reading at the file written above instead of the system's.
    testsupport::ScopedOverride memInfo(platform::g_strMemInfoPath, mem);
    testsupport::ScopedOverride javaHome(g_strJavaHome, home);
    // No system java: the one found must be the JDK's, searched last.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");

    platform::QChildProcess proc(window_);
    QQvlWaiting waiting(window_);
    const int from = LogSize();
    // The jar path with "./" must reach java unchanged.
    const QString jar = "/app/./bin/signapk.jar";
    const int code = window_->ExcJavaWithWaiting(
        &proc, &waiting, jar, {"-w", "/k/ota.x509.pem", "/k/o t a.pk8", "in.zip", "out.zip"},
        "signapk", "Failed!");

    // PATH is restored before any QCOMPARE can return early.
    qputenv("PATH", savedPath);
    QCOMPARE(code, 0);
    QCOMPARE(stubs::ReadLines(argv),
             (QStringList{heap, "-jar", jar, "-w", "/k/ota.x509.pem", "/k/o t a.pk8", "in.zip",
                          "out.zip"}));
    // The child's PATH is the parent's /nonexistent followed by the JDK's bin folder.
    QCOMPARE(stubs::ReadLines(path), QStringList{"/nonexistent:" + home + "/bin"});
    // The AvailPhys line comes first. The command line names plain "java" and leaves the heap
    // option and -jar unquoted, while the jar and every later argument are quoted.
    QCOMPARE(Texts(LogLines(log(), from)),
             (QStringList{availLine,
                          "CMD: java " + heap + " -jar \"" + jar +
                              "\" -w \"/k/ota.x509.pem\" \"/k/o t a.pk8\" \"in.zip\" \"out.zip\"",
                          "signed", ""}));
  }

  // With no JAVA_HOME and no java on PATH, the Java step returns -1100 and shows one box titled
  // with the step's label.
  void javaStepWithoutJava() {
    seams::ScopedSeams scope(&seams_);
    testsupport::ScopedOverride noJavaHome(g_strJavaHome, QString());
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    platform::QChildProcess proc(window_);
    QQvlWaiting waiting(window_);
    const int code =
        window_->ExcJavaWithWaiting(&proc, &waiting, "/x.jar", {}, "VeritySigner", "Failed!");
    qputenv("PATH", savedPath);
    QCOMPARE(code, -1100);
    QCOMPARE(seams_.boxes.size(), 1);
    QCOMPARE(seams_.boxes[0].title, QStringLiteral("VeritySigner"));
  }

  // A failing command step: the command line without "CMD: ", the exit code
  // and the output in red, the box, then the output once more in black.
  void commandStepFailureLogsOutputTwice() {
    seams::ScopedSeams scope(&seams_);
    // The stub prints "half done" on stdout with no newline and "ignored" on stderr, then exits
    // with 5.
    const QString tool = stubs::WriteStub(tmp_.filePath("bin"), "batch",
                                          "printf 'half done'\necho ignored >&2\nexit 5");
    qtsupport::ShownWaitingDialogs shown;
    const int from = LogSize();
    // This step returns a bool and fails on exit 5. Its first argument is the text logged as the
    // command line, with no "CMD: " prefix.
    QVERIFY(!window_->ExcCmdWithWaiting("\"" + tool + "\" \"a b\"", tool, {"a b"},
                                        "oneStepGenerateQvlKey"));
    const QList<Line> lines = LogLines(log(), from);
    // The order is: command, then the exit code and output in red, then the output again in black.
    // The stderr text "ignored" never appears.
    QCOMPARE(Texts(lines), (QStringList{"\"" + tool + "\" \"a b\"", "ExitCode: 0x5", "half done",
                                        "half done"}));
    QCOMPARE(lines[0].colour, g_colorBlack);
    QCOMPARE(lines[1].colour, g_colorRed);
    QCOMPARE(lines[2].colour, g_colorRed);
    QCOMPARE(lines[3].colour, g_colorBlack);
    // Exactly one waiting dialog was shown, with this title.
    QCOMPARE(shown.titles, QStringList{"...Please Wait..."});
    QCOMPARE(seams_.boxes.size(), 1);
    QCOMPARE(seams_.boxes[0].title, QStringLiteral("oneStepGenerateQvlKey"));
    QCOMPARE(seams_.boxes[0].text, QStringLiteral("Failed!"));
  }

  // The step must run the tool in the given folder, whose name contains a space.
  void commandStepInFolder() {
    seams::ScopedSeams scope(&seams_);
    const QString argv = tmp_.filePath("avb-argv.txt"), cwd = tmp_.filePath("avb-cwd.txt");
    const QString tool = stubs::WriteStub(tmp_.filePath("bin"), "lua53.exe",
                                          stubs::RecordingBody(argv, cwd) + "echo resigned");
    const QString work = tmp_.filePath("app bin");
    QDir().mkpath(work);
    const int from = LogSize();
    QVERIFY(window_->ExcCmdInDirWithWaiting(tool, {"qvl_avb_enc.lua", "after_sign", "img", "/w"},
                                            "build avb sign", work));
    QCOMPARE(stubs::ReadLines(cwd), QStringList{work});
    QCOMPARE(stubs::ReadLines(argv), (QStringList{"qvl_avb_enc.lua", "after_sign", "img", "/w"}));
    // The logged command is the tool and its arguments joined by single spaces, with no "CMD: "
    // prefix and no quoting.
    QCOMPARE(Texts(LogLines(log(), from)),
             (QStringList{tool + " qvl_avb_enc.lua after_sign img /w", "resigned", ""}));
    QVERIFY(seams_.boxes.isEmpty());
  }

  // With an empty history the dialog starts in "./"; otherwise it starts in the first history
  // entry.
  void chooseInputFile_data() {
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("startDir");
    QTest::addColumn<bool>("goesOn");
    // "@" stands for a folder of the test, where the accepted files exist.
    QTest::newRow("plain path") << QStringList{} << "@/img/update.img" << "./" << true;
    QTest::newRow("starts in the history") << QStringList{"/last", "/older"} << "@/last/a.img"
                                           << "/last" << true;
    // Cancel queues an empty answer. The call still returns true, and the member becomes empty.
    QTest::newRow("cancel empties the member") << QStringList{} << "" << "./" << true;
    QTest::newRow("non-English path refused")
        << QStringList{} << QString::fromUtf8("/img/\xe5\x9b\xbe.img") << "./" << false;
  }
  void chooseInputFile() {
    QFETCH(QStringList, history);
    QFETCH(QString, answer);
    QFETCH(QString, startDir);
    QFETCH(bool, goesOn);
    QTemporaryDir files;
    answer.replace(QLatin1Char('@'), files.path());
    // A file is written only for accepted non-empty answers. The non-English path is never created
    // and is refused by its name alone.
    if (goesOn && !answer.isEmpty()) QVERIFY(qtsupport::WriteAll(answer, "image"));
    seams_.history = history;
    // The answer and the history are set before ScopedSeams installs seams_, so the dialog sees
    // them.
    seams_.fileAnswers << answer;
    seams::ScopedSeams scope(&seams_);
    QString member = "/previous/choice.img";
    QCOMPARE(window_->ChooseInputFile(member, "Input Kernel", "Image file (*.img)", "Kernel"),
             goesOn);
    // A refused answer never replaces the earlier choice.
    QCOMPARE(member, goesOn ? answer : QStringLiteral("/previous/choice.img"));
    QCOMPARE(seams_.fileQuestions.size(), 1);
    QCOMPARE(seams_.fileQuestions[0].caption, QStringLiteral("Input Kernel"));
    QCOMPARE(seams_.fileQuestions[0].dir, startDir);
    QCOMPARE(seams_.fileQuestions[0].filter, QStringLiteral("Image file (*.img)"));
    // A box appears only when the path is refused, and its title is the label given as the last
    // argument.
    QCOMPARE(seams_.boxes.size(), goesOn ? 0 : 1);
    if (!goesOn) {
      QCOMPARE(seams_.boxes[0].title, QStringLiteral("Kernel"));
      QCOMPARE(seams_.boxes[0].text, QStringLiteral("Do not use non-english file path!"));
    }
  }
};

QTEST_MAIN(StepsTest)
#include "steps_test.moc"
