// The package question of the verity pages: a file dialog object (not the
// one-call chooser) whose selected name filter decides the page mode. Tests
// put a function of their own in its place.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace verity {

struct PackageChoice {
  bool accepted = false;
  QString file;    // the first selected file
  QString filter;  // the name filter selected when the dialog closed
};

// A modal dialog with `caption`, file mode "any file", `startDir` and the
// `filters` (";;"-separated).
PackageChoice ChoosePackage(QWidget* parent, const QString& caption, const QString& startDir,
                            const QString& filters);

using PackageDialog = std::function<PackageChoice(const QString& caption, const QString& startDir,
                                                  const QString& filters)>;
// Replaces the dialog for the lifetime of the object (tests).
class ScopedPackageDialog {
 public:
  explicit ScopedPackageDialog(PackageDialog dialog);
  ~ScopedPackageDialog();
  ScopedPackageDialog(const ScopedPackageDialog&) = delete;
  ScopedPackageDialog& operator=(const ScopedPackageDialog&) = delete;

 private:
  PackageDialog previous_;
};

}  // namespace verity
