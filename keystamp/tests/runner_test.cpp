// The tool runner and the waiting dialog: exit codes, what a child gets
// (arguments, folder, channels, stdin, session), copy jobs, the one-second
// poll, a runner whose thread the system refuses, a dialog drawn before its
// job runs, and a dialog the operator cannot end early.
#include <QElapsedTimer>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "files.h"
#include "platform.h"
#include "qbriothreadbase.h"
#include "qqvlwaiting.h"
#include "quick_waiting.h"
#include "scoped_override.h"
#include "stub_tools.h"
#include "thread_refusal.h"
#include "tool_step.h"

// Stands in for the main window: the receiver of the runner's signals.
class Receiver : public QObject {
  Q_OBJECT
 public slots:
  void ExcProc(QProcess* proc, const QString& program, const QStringList& args, int& nExitCode) {
    nExitCode = RunProcessJob(proc, program, args);
  }
  void ExcProc(QProcess* proc, const QString& cmd, int& nExitCode) {
    nExitCode = RunCommandJob(proc, cmd);
  }
};

// A receiver that takes a picture of what the screen shows of `dialog` the
// moment a program job reaches it, then runs the job.
class ScreenAtJobStart : public QObject {
  Q_OBJECT
 public:
  QWidget* dialog = nullptr;
  QImage shown;
 public slots:
  void ExcProc(QProcess* proc, const QString& program, const QStringList& args, int& nExitCode) {
    shown = dialog->screen()->grabWindow(dialog->winId()).toImage();
    nExitCode = RunProcessJob(proc, program, args);
  }
  void ExcProc(QProcess* proc, const QString& cmd, int& nExitCode) {
    nExitCode = RunCommandJob(proc, cmd);
  }
};

// Notes, at the first paint of `dialog`, whether `runner` had been started.
class FirstPaint : public QObject {
 public:
  FirstPaint(QWidget* dialog, QThread* runner) : runner_(runner) {
    dialog->installEventFilter(this);
  }
  bool seen = false;
  bool runnerStarted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen) {
      seen = true;
      runnerStarted = runner_->isRunning() || runner_->isFinished();
    }
    return false;
  }

 private:
  QThread* runner_;
};

class RunnerTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private:
  QTemporaryDir tmp_;
  Receiver receiver_;
  QString bin() const { return tmp_.filePath(QStringLiteral("bin")); }

  // One step as a workflow runs it: runner, job, dialog, exec, delete.
  int RunProgram(QProcess* proc, const QString& program, const QStringList& args,
                 QQvlWaiting* dialog = nullptr) {
    QQvlWaiting own;
    QQvlWaiting* dlg = dialog ? dialog : &own;
    QBrioThreadBase* runner = NewThreadBase(&receiver_);
    runner->SetProgram(proc, program, args);
    dlg->SetThread(runner);
    const int code = dlg->exec();
    DeleteThreadBase(runner);
    return code;
  }

  // exec()s `dlg` for `runner`. A dialog that waits for a thread that never
  // runs would hang the test: after a minute the thread is started from
  // here, and the dialog returns the job's own code instead.
  static int ExecOrRescue(QQvlWaiting* dlg, QBrioThreadBase* runner) {
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [runner] {
      qWarning("the dialog still waits for a thread that never ran");
      if (!runner->isRunning() && !runner->isFinished()) runner->start();
    });
    rescue.start(60000);
    return RunUnderDialog(dlg, runner);
  }

 private slots:
  void initTestCase() { QVERIFY(tmp_.isValid()); }

  void exitCodes_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("expected");
    QTest::newRow("success") << "exit 0" << 0;
    QTest::newRow("tool's own code") << "exit 3" << 3;
    QTest::newRow("largest code") << "exit 255" << 255;
    QTest::newRow("crash") << "kill -SEGV $$" << -1101;
    QTest::newRow("killed") << "kill -KILL $$" << -1101;
    QTest::newRow("missing program") << QString() << -1100;
    QTest::newRow("not executable") << "#plain" << -1100;
  }
  void exitCodes() {
    QFETCH(QString, body);
    QFETCH(int, expected);
    QString program = bin() + QStringLiteral("/missing-tool");
    if (body == QLatin1String("#plain")) {
      program = tmp_.filePath(QStringLiteral("plain.txt"));
      QFile f(program);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("exit 0\n");
    } else if (!body.isEmpty()) {
      program = stubs::WriteStub(bin(), QStringLiteral("code"), body);
    }
    platform::QChildProcess proc;
    QCOMPARE(RunProgram(&proc, program, {}), expected);
  }

  void childGetsArgumentsFolderAndChannels() {
    const QString argv = tmp_.filePath(QStringLiteral("argv.txt"));
    const QString cwd = tmp_.filePath(QStringLiteral("cwd.txt"));
    const QString tool = stubs::WriteStub(
        bin(), QStringLiteral("record"),
        stubs::RecordingBody(argv, cwd) + QStringLiteral("echo to-out\necho to-err >&2\nexit 0"));
    const QString work = tmp_.filePath(QStringLiteral("work dir"));
    QVERIFY(QDir().mkpath(work));
    const QStringList args{QStringLiteral("a b"),
                           QStringLiteral("\"quoted\""),
                           QStringLiteral("$(touch pwned)"),
                           QStringLiteral("*"),
                           QString(),
                           QStringLiteral("--x=1;y")};
    platform::QChildProcess proc;
    proc.setWorkingDirectory(work);
    QCOMPARE(RunProgram(&proc, tool, args), 0);
    QCOMPARE(stubs::ReadLines(argv), args);
    QCOMPARE(stubs::ReadLines(cwd), QStringList{work});
    QCOMPARE(proc.readAllStandardOutput(), QByteArray("to-out\n"));
    QCOMPARE(proc.readAllStandardError(), QByteArray("to-err\n"));
    QVERIFY(!QFile::exists(QDir(work).filePath(QStringLiteral("pwned"))));
  }

  // A tool that asks a question gets end-of-file at once, has no terminal to
  // open, and leads a session of its own.
  void childCannotPrompt() {
    const QString tool = stubs::WriteStub(
        bin(), QStringLiteral("prompt"),
        QStringLiteral("if read answer; then echo answered; else echo eof; fi\n"
                       "readlink /proc/self/fd/0\n"
                       "if (: < /dev/tty) 2>/dev/null; then echo tty; else echo no-tty; fi\n"
                       "read -r stat < /proc/$$/stat; set -- $stat\n"
                       "if [ \"$6\" = \"$$\" ]; then echo own-session; else echo shared; fi\n"));
    platform::QChildProcess proc;
    QCOMPARE(RunProgram(&proc, tool, {}), 0);
    QCOMPARE(QString::fromUtf8(proc.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"eof", "/dev/null", "no-tty", "own-session"}));
  }

  // The command job runs its program and argument list; the shown command
  // line is never split or handed to a shell.
  void commandJobRunsTheArgumentList() {
    const QString argv = tmp_.filePath(QStringLiteral("cmd-argv.txt"));
    const QString cwd = tmp_.filePath(QStringLiteral("cmd-cwd.txt"));
    const QString tool = stubs::WriteStub(bin(), QStringLiteral("cmd tool"),
                                          stubs::RecordingBody(argv, cwd) + "exit 4");
    const QString marker = tmp_.filePath(QStringLiteral("shell-ran"));
    const QString shown = QStringLiteral("\"%1\" \"x y\"; touch %2").arg(tool, marker);
    platform::QChildProcess proc;
    QBrioThreadBase* runner = NewThreadBase(&receiver_);
    runner->SetCommand(&proc, shown, tool, {QStringLiteral("x y"), QStringLiteral("it's")});
    QQvlWaiting dlg;
    dlg.SetThread(runner);
    QCOMPARE(dlg.exec(), 4);
    DeleteThreadBase(runner);
    QCOMPARE(stubs::ReadLines(argv), (QStringList{"x y", "it's"}));
    QVERIFY(!QFile::exists(marker));
  }

  // A bare program name is found on the child's PATH, not keystamp's.
  void bareNameFoundOnChildPath() {
    const QString own = tmp_.filePath(QStringLiteral("own-bin"));
    stubs::WriteStub(own, QStringLiteral("only-here"), QStringLiteral("exit 9"));
    platform::QChildProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent:") + own);
    proc.setProcessEnvironment(env);
    QCOMPARE(RunProgram(&proc, QStringLiteral("only-here"), {}), 9);
    platform::QChildProcess plain;
    QCOMPARE(RunProgram(&plain, QStringLiteral("only-here"), {}), -1100);
  }

  void copyJobs_data() {
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("destinationExists");
    QTest::addColumn<int>("expected");
    QTest::newRow("copied") << true << false << 0;
    QTest::newRow("missing source") << false << false << -1;
    QTest::newRow("destination exists") << true << true << -1;
  }
  void copyJobs() {
    QFETCH(bool, sourceExists);
    QFETCH(bool, destinationExists);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src.img"));
    const QString dst = dir.filePath(QStringLiteral("dst.img"));
    const QByteArray data = QByteArray(300000, '\x5a') + QByteArray("\0tail", 5);
    if (sourceExists) {
      QFile f(src);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(data);
    }
    if (destinationExists) {
      QFile f(dst);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("keep");
    }
    QBrioThreadBase* runner = NewThreadBase(nullptr);
    runner->SetCopyFile(src, dst);
    QQvlWaiting dlg;
    dlg.SetThread(runner);
    QCOMPARE(dlg.exec(), expected);
    DeleteThreadBase(runner);
    if (expected == 0) QCOMPARE(stubs::ReadAll(dst), data);
    if (destinationExists) QCOMPARE(stubs::ReadAll(dst), QByteArray("keep"));
  }

  // While a tool runs, the GUI thread goes on handling its events (here a
  // timer that gives the tool the file it waits for), and the dialog's
  // animation plays on; the modal dialog stays up until the tool has ended.
  // A GUI thread blocked until the end would give the file only after the
  // tool gave up.
  void guiThreadLivesWhileTheToolRuns_data() {
    QTest::addColumn<bool>("commandJob");
    QTest::newRow("program job") << false;
    QTest::newRow("command job") << true;
  }
  void guiThreadLivesWhileTheToolRuns() {
    QFETCH(bool, commandJob);
    const QString go = tmp_.filePath(QStringLiteral("go"));
    QFile::remove(go);
    const QString tool = stubs::WriteStub(
        bin(), QStringLiteral("waits-for-go"),
        QStringLiteral("i=0\nwhile [ ! -f \"$1\" ]; do\n  i=$((i+1)); [ $i -gt 1500 ] && exit 9\n"
                       "  sleep 0.02\ndone\nexit 0"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(KS_APP_DIR)));
    QQvlWaiting dlg;
    QDir::setCurrent(before);
    QQvlWaiting::PrepareStepDialog(&dlg, QStringLiteral("Pack image"));
    QMovie* movie = dlg.findChild<QLabel*>(QStringLiteral("movieLabel"))->movie();
    platform::QChildProcess proc;
    QBrioThreadBase* runner = NewThreadBase(&receiver_);
    if (commandJob)
      runner->SetCommand(&proc, QStringLiteral("waits-for-go go"), tool, {go});
    else
      runner->SetProgram(&proc, tool, {go});
    int framesWhileRunning = 0;
    int lastFrame = -1;
    bool modalWhileRunning = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (proc.state() != QProcess::Running) return;
      modalWhileRunning = dlg.isVisible() && QApplication::activeModalWidget() == &dlg;
      if (!QFile::exists(go)) {
        // The tool has been seen running; a few frames later it may go on.
        const int frame = movie->currentFrameNumber();
        if (frame != lastFrame) ++framesWhileRunning;
        lastFrame = frame;
        if (framesWhileRunning >= 3) qtsupport::WriteAll(go, "go");
      }
    });
    poll.start(10);
    QCOMPARE(ExecOrRescue(&dlg, runner), 0);
    QVERIFY(QFile::exists(go));
    QVERIFY(framesWhileRunning >= 3);
    QVERIFY(modalWhileRunning);
  }

  // A step the page runs without a dialog (key generation, signing,
  // binding) also leaves the GUI thread its events: a timer gives the tool
  // the file it waits for while the step runs.
  void guiThreadLivesWhileADirectStepRuns() {
    const QString go = tmp_.filePath(QStringLiteral("direct-go"));
    QFile::remove(go);
    const QString tool = stubs::WriteStub(
        bin(), QStringLiteral("direct-waits-for-go"),
        QStringLiteral("i=0\nwhile [ ! -f \"$1\" ]; do\n  i=$((i+1)); [ $i -gt 1500 ] && exit 9\n"
                       "  sleep 0.02\ndone\necho done\nexit 0"));
    QTimer::singleShot(50, [&] { qtsupport::WriteAll(go, "go"); });
    const steps::DirectRun run = steps::RunDirect(tool, {go});
    QVERIFY(run.bStarted);
    QCOMPARE(run.nExitCode, 0);
    QVERIFY(run.Succeeded());
    QVERIFY(run.output.contains(QStringLiteral("done")));
  }

  // A work folder goes on a runner's thread under a waiting dialog of its
  // own; nothing to remove shows none. A link is never followed: it stays,
  // and so does what it points at.
  void removalUnderTheDialog_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("dialogShown");
    QTest::newRow("work folder") << "tree" << true << true;
    QTest::newRow("missing folder") << "missing" << true << false;
    QTest::newRow("link to a folder") << "link" << false << true;
  }
  void removalUnderTheDialog() {
    QFETCH(QString, shape);
    QFETCH(bool, removed);
    QFETCH(bool, dialogShown);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(qtsupport::WriteAll(target + QStringLiteral("/keep.txt"), "keep"));
    const QString work = dir.filePath(QStringLiteral("20190215101010"));
    if (shape == QLatin1String("tree")) {
      QVERIFY(qtsupport::WriteAll(work + QStringLiteral("/system.PARTITION"), "data"));
      QVERIFY(qtsupport::WriteAll(work + QStringLiteral("/boot/ramdisk/.hidden"), "h"));
      QVERIFY(QFile::link(target, work + QStringLiteral("/boot/ramdisk/outside")));
      QFile::setPermissions(work + QStringLiteral("/system.PARTITION"), QFile::ReadOwner);
      QFile::setPermissions(work + QStringLiteral("/boot"), QFile::ReadOwner | QFile::ExeOwner);
    } else if (shape == QLatin1String("link")) {
      QVERIFY(QFile::link(target, work));
    }
    qtsupport::ShownWaitingDialogs shown;
    QCOMPARE(RemoveTreeWithWaiting(nullptr, work, QStringLiteral("...Please Wait...")), removed);
    QCOMPARE(QFileInfo::exists(work) || QFileInfo(work).isSymLink(), !removed);
    QCOMPARE(qtsupport::ReadAll(target + QStringLiteral("/keep.txt")), QByteArray("keep"));
    QCOMPARE(shown.titles, dialogShown ? QStringList{"...Please Wait..."} : QStringList());
  }

  // The system refuses the runner's thread (at its thread or memory limit):
  // the job fails at the next tick as a program that cannot be started does,
  // and the next job on the same dialog runs.
  void refusedThreadFailsTheJob_data() {
    QTest::addColumn<bool>("copyJob");
    QTest::newRow("program job") << false;
    QTest::newRow("copy job") << true;
  }
  void refusedThreadFailsTheJob() {
    QFETCH(bool, copyJob);
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src.img"));
    const QString dst = dir.filePath(QStringLiteral("dst.img"));
    {
      QFile f(src);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("image");
    }
    const QString tool =
        stubs::WriteStub(bin(), QStringLiteral("after-refusal"), QStringLiteral("exit 6"));
    platform::QChildProcess proc;
    QQvlWaiting dlg;
    auto newJob = [&] {
      QBrioThreadBase* runner = NewThreadBase(&receiver_);
      if (copyJob)
        runner->SetCopyFile(src, dst);
      else
        runner->SetProgram(&proc, tool, {});
      return runner;
    };
    {
      threadrefusal::ScopedThreadRefusal refusal;
      QCOMPARE(ExecOrRescue(&dlg, newJob()), -1100);
      QCOMPARE(refusal.Refused(), 1);
    }
    QVERIFY(!QFile::exists(dst));
    QCOMPARE(ExecOrRescue(&dlg, newJob()), copyJob ? 0 : 6);
    if (copyJob) QCOMPARE(stubs::ReadAll(dst), QByteArray("image"));
  }

  // The job blocks the GUI thread until its tool has ended: the dialog must
  // be drawn before the job starts. Its runner is not started before the
  // dialog's first paint, and what the screen shows when the job reaches the
  // GUI thread is the dialog's background with one frame of its animation in
  // the label.
  void dialogIsDrawnBeforeTheJobRuns() {
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(KS_APP_DIR)));
    QQvlWaiting dlg;
    QDir::setCurrent(before);
    QQvlWaiting::PrepareStepDialog(&dlg, QStringLiteral("Unpack image"));
    ScreenAtJobStart receiver;
    receiver.dialog = &dlg;
    const QString tool = stubs::WriteStub(bin(), QStringLiteral("drawn"), QStringLiteral("exit 0"));
    platform::QChildProcess proc;
    QBrioThreadBase* runner = NewThreadBase(&receiver);
    runner->SetProgram(&proc, tool, {});
    FirstPaint firstPaint(&dlg, runner);
    QCOMPARE(ExecOrRescue(&dlg, runner), 0);
    QVERIFY(firstPaint.seen);
    QVERIFY2(!firstPaint.runnerStarted, "the runner was started before the dialog was drawn");

    const QImage shown = receiver.shown.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(404, 73));
    const QRgb background = dlg.palette().color(QPalette::Window).rgb();
    const QRect label(170, 20, 39, 39);
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (!label.contains(x, y) && shown.pixel(x, y) != background) ++wrong;
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels are not the background").arg(wrong)));

    const QImage inLabel = shown.copy(label);
    QMovie movie(QStringLiteral(KS_APP_DIR "/waiting.gif"));
    QVERIFY(movie.frameCount() > 1);
    bool aFrame = false;
    for (int i = 0; i < movie.frameCount() && !aFrame; ++i) {
      QVERIFY(movie.jumpToFrame(i));
      QImage frame(label.size(), QImage::Format_RGB32);
      frame.fill(background);
      QPainter(&frame).drawImage(0, 0, movie.currentImage());
      aFrame = frame == inLabel;
    }
    QVERIFY2(aFrame, "the label shows no frame of the animation");
  }

  // The dialog looks once a second: even a tool that ends at once keeps it up
  // until the next tick. Wide bounds only: this is no timing test.
  void dialogClosesAtTheNextTick() {
    testsupport::ScopedOverride programInterval(g_nWaitingCheckIntervalMs, 1000);
    const QString tool = stubs::WriteStub(bin(), QStringLiteral("quick"), QStringLiteral("exit 0"));
    platform::QChildProcess proc;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(RunProgram(&proc, tool, {}), 0);
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
  }

  // Escape, close, reject, accept and done from outside do nothing while the
  // job runs; the dialog returns the job's code once it has ended.
  void operatorCannotEndTheDialog() {
    const QString marker = tmp_.filePath(QStringLiteral("slow-done"));
    const QString tool =
        stubs::WriteStub(bin(), QStringLiteral("slow"),
                         QStringLiteral("sleep 2\necho done > '%1'\nexit 7").arg(marker));
    platform::QChildProcess proc;
    QQvlWaiting dlg;
    QQvlWaiting::PrepareStepDialog(&dlg, QStringLiteral("Encrpting partitions"));
    QList<bool> visibleAfter;
    auto attempt = [&](std::function<void()> poke) {
      poke();
      visibleAfter << dlg.isVisible();
    };
    QTimer::singleShot(0, &dlg, [&] { attempt([&] { QTest::keyClick(&dlg, Qt::Key_Escape); }); });
    QTimer::singleShot(10, &dlg, [&] { attempt([&] { dlg.close(); }); });
    QTimer::singleShot(20, &dlg, [&] { attempt([&] { dlg.reject(); }); });
    QTimer::singleShot(30, &dlg, [&] { attempt([&] { dlg.accept(); }); });
    QTimer::singleShot(40, &dlg, [&] { attempt([&] { dlg.done(5); }); });
    QTimer::singleShot(50, &dlg, [&] { attempt([&] { dlg.hide(); }); });
    QCOMPARE(RunProgram(&proc, tool, {}, &dlg), 7);
    QVERIFY(QFile::exists(marker));
    QCOMPARE(visibleAfter, (QList<bool>{true, true, true, true, true, true}));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Encrpting partitions"));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(dlg.isModal());
  }

  // Showing the dialog again never runs a job twice; a new runner on the
  // same dialog runs its own job.
  void eachJobRunsOnce() {
    const QString count = tmp_.filePath(QStringLiteral("runs.txt"));
    const QString tool = stubs::WriteStub(bin(), QStringLiteral("count"),
                                          QStringLiteral("echo run >> '%1'\nexit 3").arg(count));
    platform::QChildProcess proc;
    QQvlWaiting dlg;
    QBrioThreadBase* runner = NewThreadBase(&receiver_);
    runner->SetProgram(&proc, tool, {});
    dlg.SetThread(runner);
    QTimer::singleShot(0, &dlg, [&] { dlg.show(); });
    QCOMPARE(dlg.exec(), 3);
    QCOMPARE(stubs::ReadLines(count).size(), 1);
    QCOMPARE(dlg.exec(), 3);  // the same, finished runner: shown again, not run again
    QCOMPARE(stubs::ReadLines(count).size(), 1);
    DeleteThreadBase(runner);

    const QString quick = stubs::WriteStub(bin(), QStringLiteral("zero"), QStringLiteral("exit 0"));
    QCOMPARE(RunProgram(&proc, quick, {}, &dlg), 0);
    QCOMPARE(RunProgram(&proc, tool, {}, &dlg), 3);
    QCOMPARE(stubs::ReadLines(count).size(), 2);
  }

  void runnerWithoutProcessOrReceiver() {
    QQvlWaiting dlg;
    QBrioThreadBase* noReceiver = NewThreadBase(nullptr);
    platform::QChildProcess proc;
    noReceiver->SetProgram(&proc, QStringLiteral("/bin/true"), {});
    dlg.SetThread(noReceiver);
    QCOMPARE(dlg.exec(), -1100);
    DeleteThreadBase(noReceiver);
    DeleteThreadBase(nullptr);
  }

  // The shipped animation plays in the dialog when keystamp runs in its
  // application folder.
  void waitingAnimation() {
    QMovie movie(QStringLiteral(KS_APP_DIR "/waiting.gif"));
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
    for (int i = 0; i < movie.frameCount(); ++i) {
      QVERIFY(movie.jumpToFrame(i));
      QCOMPARE(movie.currentImage().size(), QSize(39, 39));
    }
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(KS_APP_DIR)));
    QQvlWaiting dlg;
    QDir::setCurrent(before);
    QLabel* label = dlg.findChild<QLabel*>(QStringLiteral("movieLabel"));
    QVERIFY(label && label->movie());
    QVERIFY(label->movie()->isValid());
    QCOMPARE(label->geometry(), QRect(170, 20, 39, 39));
    QCOMPARE(dlg.size(), QSize(404, 73));
  }
};

QTEST_MAIN(RunnerTest)
#include "runner_test.moc"
