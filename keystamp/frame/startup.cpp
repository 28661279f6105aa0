/*
 * Runs keystamp's start-up: the Java check and its warning, then the main window and the event
 * loop.
 */
#include "startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>

#include "dialog_seams.h"
#include "keystamp_rdn.h"

bool AskGoOnWithoutJava() {
  const QMessageBox::StandardButton answer = seams::ShowMessage(
      QMessageBox::Warning, nullptr, QObject::tr("Java environment"),
      QObject::tr("Please install JDK and configurate variable environment \"path\" and restart "
                  "computer,            than run APP again!"),
      QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
  return answer == QMessageBox::Discard;
}

int KeystampMain(QApplication& app) {
  // Set before the check, and cleared only on the Discard path, so the window opens with false
  // exactly when it runs without Java.
  g_bJavaEnvOk = true;
  if (!CheckJavaEnv()) {
    // Cancel, Escape or closing the box: no window, exit code 0.
    if (!AskGoOnWithoutJava()) return 0;
    g_bJavaEnvOk = false;
  }
  Keystamp_RDN window;
  window.show();
  return app.exec();
}
