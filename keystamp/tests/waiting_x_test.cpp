// The waiting dialog on a real X server (xvfb-run): while the GUI thread
// waits for a step's tool, the tool itself looks at the display. It must find
// the dialog, by its title, drawn with its background and a frame of its
// animation (waiting_drawn_check.py); and the main window must draw itself
// again after another window covered a part of it, while the animation plays
// on (window_repaint_check.py). The test runs this program once more under
// xvfb-run as the probe that shows the window and runs the steps.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "keystamp_rdn.h"
#include "platform.h"
#include "process_runner.h"
#include "python_runner.h"
#include "qqvlwaiting.h"
#include "scripted_seams.h"

namespace {

constexpr char kProbeVariable[] = "KS_WAITING_PROBE";
const QString kTitle = QStringLiteral("Unpack image");
const QString kLabel = QStringLiteral("170,20,39,39");

// The probe: the main window, and over it the steps of one slot on one
// dialog, each of whose tools is the check named by the probe variable
// ("drawn" or "repaint"). Exit status 0 when every step succeeded, that is
// the check saw what it looks for each time the dialog was shown.
int RunProbe(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir work;
  if (!work.isValid() || !QDir::setCurrent(work.path())) return 2;
  seams::ScriptedSeams answers;
  seams::ScopedSeams scope(&answers);
  Keystamp_RDN window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 3;
  // The animation is read from the working folder.
  QDir::setCurrent(QStringLiteral(KS_APP_DIR));
  QQvlWaiting waiting(&window);
  QDir::setCurrent(work.path());
  QQvlWaiting::PrepareStepDialog(&waiting, kTitle);
  const QString background =
      QString::number(waiting.palette().color(QPalette::Window).rgb() & 0xFFFFFF, 16)
          .rightJustified(6, QLatin1Char('0'));
  const QString python = QString::fromLatin1(testsupport::kPython);
  const bool bRepaint = qgetenv(kProbeVariable) == "repaint";
  const QString check = bRepaint ? QStringLiteral("window_repaint_check.py")
                                 : QStringLiteral("waiting_drawn_check.py");
  const QStringList args =
      QStringList{QStringLiteral(KS_SOURCE_DIR "/keystamp/tests/") + check} +
      (bRepaint ? QStringList{window.windowTitle(), kTitle, kLabel}
                : QStringList{kTitle, background, kLabel});
  platform::QChildProcess proc(&window);
  int code = 0;
  for (int step = 0; step < (bRepaint ? 2 : 3) && code == 0; ++step)
    code = window.ExcToolWithWaiting(&proc, &waiting, python, args, QStringLiteral("CMD: ") + check,
                                     QProcess::StandardError, kTitle, QStringLiteral("Failed!"));
  std::printf("%s\nlast step's exit code %d\n", qPrintable(window.ui.outMsgEdit->toPlainText()),
              code);
  return code == 0 ? 0 : 1;
}

}  // namespace

class WaitingXTest : public QObject {
  Q_OBJECT

 private slots:
  // What the check tools printed on the steps' channel, once a line per
  // step: the dialog drawn; the window drawn again and the animation playing.
  void drawnWhileTheToolRuns_data() {
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<QByteArrayList>("seen");
    QTest::newRow("dialog drawn") << QByteArray("drawn") << QByteArrayList{"drawn\n", "drawn\n",
                                                                            "drawn\n"};
    QTest::newRow("window repainted, animation playing")
        << QByteArray("repaint")
        << QByteArrayList{"repainted\n", "repainted\n", "animated\n", "animated\n"};
  }
  void drawnWhileTheToolRuns() {
    QFETCH(QByteArray, check);
    QFETCH(QByteArrayList, seen);
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty()) QSKIP("xvfb-run is not installed (scripts/install-deps.sh)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kProbeVariable, QString::fromLatin1(check));
    const qtsupport::ProcessResult probe =
        qtsupport::RunProcess(xvfbRun, {"-a", QCoreApplication::applicationFilePath()}, QString(),
                              qtsupport::Channels::kMerged, env);
    const QByteArray output = probe.out;
    QVERIFY2(probe.status == 0, output.constData());
    for (const QByteArray& line : seen)
      QVERIFY2(output.count(line) == seen.count(line), output.constData());
    QVERIFY2(output.contains("last step's exit code 0"), output.constData());
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kProbeVariable)) return RunProbe(argc, argv);
  QCoreApplication app(argc, argv);
  WaitingXTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "waiting_x_test.moc"
