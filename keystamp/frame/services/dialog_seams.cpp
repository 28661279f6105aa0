/*
 * Routes the program's file dialogs and message boxes through one replaceable object. The free
 * functions of namespace seams call Current(), which dereferences g_pSeams; g_pSeams starts out
 * pointing at a QtSeams that opens the real QFileDialog and QMessageBox. Pointing g_pSeams at
 * another Seams changes what every later caller gets, so the pointer must stay non-null and its
 * object must outlive every call. Critical, Information and Warning are ShowMessage calls with a
 * single Ok button and no default button.
 */
#include "dialog_seams.h"

#include <QFileDialog>

namespace seams {

namespace {

// Sits in an unnamed namespace and lives for the whole run, so the initial g_pSeams never dangles.
QtSeams g_qtSeams;

}  // namespace

// Not const: assigning it swaps the seams for every later call, because Current() reads it on each
// call instead of caching it.
Seams* g_pSeams = &g_qtSeams;

QString QtSeams::GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtSeams::GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtSeams::GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, caption, dir);
}

PackageChoice QtSeams::GetPackage(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filters) {
  QFileDialog dialog(parent, caption, dir, filters);
  // AnyFile lets the dialog return a name that does not exist yet, and the chosen name filter
  // comes back with the file.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setModal(true);
  PackageChoice choice;
  // Cancel or an empty selection returns a default PackageChoice; only the first selected file is
  // kept.
  if (dialog.exec() != QDialog::Accepted) return choice;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return choice;
  choice.file = files.first();
  choice.filter = dialog.selectedNameFilter();
  return choice;
}

QStringList QtSeams::FileDialogHistory() {
  // A file dialog loads the history Qt keeps in its settings when it is made.
  QFileDialog dialog;
  return dialog.history();
}

void QtSeams::SetFileDialogHistory(const QStringList& folders) {
  // ... and stores it back when it is destroyed.
  QFileDialog dialog;
  dialog.setHistory(folders);
}

QMessageBox::StandardButton QtSeams::ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                                 const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  // NoButton leaves the choice of default button to QMessageBox.
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // exec() returns the clicked standard button as an int, which is cast back to the enum.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

Seams& Current() { return *g_pSeams; }

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
  return Current().GetOpenFileName(parent, caption, dir, filter);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
  return Current().GetSaveFileName(parent, caption, dir, filter);
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
  return Current().GetExistingDirectory(parent, caption, dir);
}

PackageChoice GetPackage(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filters) {
  return Current().GetPackage(parent, caption, dir, filters);
}

QStringList FileDialogHistory() { return Current().FileDialogHistory(); }
void SetFileDialogHistory(const QStringList& folders) { Current().SetFileDialogHistory(folders); }

QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
  return Current().ShowMessage(icon, parent, title, text, buttons, defaultButton);
}

void Critical(QWidget* parent, const QString& title, const QString& text) {
  // With Ok as the only button, the result is dropped.
  ShowMessage(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void Information(QWidget* parent, const QString& title, const QString& text) {
  ShowMessage(QMessageBox::Information, parent, title, text, QMessageBox::Ok,
              QMessageBox::NoButton);
}

void Warning(QWidget* parent, const QString& title, const QString& text) {
  ShowMessage(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

}  // namespace seams
