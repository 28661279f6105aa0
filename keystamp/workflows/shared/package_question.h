// The package question of the pages that take a whole burning image or an
// OTA package (the Entire page and the two dm-verity pages).
#pragma once

#include <QString>

namespace wf {

class PageHost;

// What a page works on, fixed by the filter under which the operator chose.
constexpr int kBurningImage = 0;
constexpr int kOtaPackage = 1;

struct PackageAnswer {
  QString file;           // empty after Cancel
  int type = -1;          // kBurningImage or kOtaPackage by the filter; -1 for neither
  bool bRefused = false;  // the file cannot be an input; the box said why
};

// "Input unencrypted package" in the last used folder, offering burning
// images and, when Java runs (the OTA workflows end with a Java step), OTA
// packages. A file that cannot be an input is refused with a box.
PackageAnswer AskForPackage(PageHost& host);

}  // namespace wf
