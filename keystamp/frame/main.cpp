// keystamp: checks that Java can be started, offers to go on without it, then
// runs the main window until it is closed. No arguments of its own.
#include <QApplication>

#include "keystamp_rdn.h"
#include "startup.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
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
