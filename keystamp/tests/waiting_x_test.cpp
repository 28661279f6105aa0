// The waiting dialog on a real X server (xvfb-run): while the GUI thread
// waits for a step's tool, the tool itself (waiting_drawn_check.py) looks at
// the display and must find the dialog, by its title, drawn with its
// background and a frame of its animation. The test runs this program once
// more under xvfb-run as the probe that shows the window and runs the step.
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

// The probe: the main window, and over it the steps of one slot on one
// dialog, each of whose tools is the check. Exit status 0 when every step
// succeeded, that is the check saw the dialog drawn each time it was shown.
int RunProbe(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir work;
  if (!work.isValid() || !QDir::setCurrent(work.path())) return 2;
  seams::ScriptedSeams answers;
  seams::ScopedSeams scope(&answers);
  Keystamp_RDN window;
  window.show();
  // The animation is read from the working folder.
  QDir::setCurrent(QStringLiteral(KS_APP_DIR));
  QQvlWaiting waiting(&window);
  QDir::setCurrent(work.path());
  QQvlWaiting::PrepareStepDialog(&waiting, kTitle);
  const QString background =
      QString::number(waiting.palette().color(QPalette::Window).rgb() & 0xFFFFFF, 16)
          .rightJustified(6, QLatin1Char('0'));
  const QString python = QString::fromLatin1(testsupport::kPython);
  const QStringList args{QStringLiteral(KS_SOURCE_DIR "/keystamp/tests/waiting_drawn_check.py"),
                         kTitle, background, QStringLiteral("170,20,39,39")};
  platform::QChildProcess proc(&window);
  int code = 0;
  for (int step = 0; step < 3 && code == 0; ++step)
    code = window.ExcToolWithWaiting(&proc, &waiting, python, args,
                                     QStringLiteral("CMD: waiting_drawn_check.py"),
                                     QProcess::StandardError, kTitle, QStringLiteral("Failed!"));
  std::printf("%s\nlast step's exit code %d\n", qPrintable(window.ui.outMsgEdit->toPlainText()),
              code);
  return code == 0 ? 0 : 1;
}

}  // namespace

class WaitingXTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogDrawnWhileTheToolRuns() {
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty()) QSKIP("xvfb-run is not installed (scripts/install-deps.sh)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kProbeVariable, "1");
    const qtsupport::ProcessResult probe =
        qtsupport::RunProcess(xvfbRun, {"-a", QCoreApplication::applicationFilePath()}, QString(),
                              qtsupport::Channels::kMerged, env);
    const QByteArray output = probe.out;
    QVERIFY2(probe.status == 0, output.constData());
    QVERIFY2(output.count("drawn\n") == 3 && output.contains("last step's exit code 0"),
             output.constData());
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kProbeVariable)) return RunProbe(argc, argv);
  QCoreApplication app(argc, argv);
  WaitingXTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "waiting_x_test.moc"
