/*
 * Asks for a package file with a modal file dialog or, while a ScopedPackageDialog lives, with the
 * function it installed in g_dialog. The scoped object keeps the function it replaced and restores
 * it on destruction, so nested replacements unwind in reverse order.
 */
#include "package_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace verity {

namespace {

PackageDialog g_dialog;

}  // namespace

PackageChoice ChoosePackage(QWidget* parent, const QString& caption, const QString& startDir,
                            const QString& filters) {
  if (g_dialog) return g_dialog(caption, startDir, filters);
  QFileDialog dialog(parent, caption, startDir);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(filters);
  PackageChoice choice;
  // A rejected dialog, or one with no selected file, returns accepted false with an empty file and
  // filter.
  if (dialog.exec() != QDialog::Accepted) return choice;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return choice;
  choice.accepted = true;
  choice.file = files.first();
  choice.filter = dialog.selectedNameFilter();
  return choice;
}

ScopedPackageDialog::ScopedPackageDialog(PackageDialog dialog) : previous_(g_dialog) {
  g_dialog = std::move(dialog);
}

ScopedPackageDialog::~ScopedPackageDialog() { g_dialog = previous_; }

}  // namespace verity
