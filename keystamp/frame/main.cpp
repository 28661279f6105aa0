// keystamp takes no arguments of its own: it checks that Java can be started,
// offers to go on without it, then runs the main window until it is closed.
#include <QApplication>

#include "startup.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  return KeystampMain(app);
}
