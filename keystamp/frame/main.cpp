#include <QApplication>

#include "keystamp_rdn.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  Keystamp_RDN window;
  window.show();
  return app.exec();
}
