/*
 * Routes every file dialog, message box and file-dialog history call through one replaceable Seams
 * object. The free functions forward to Current(), which points at a file-static QtSeams until a
 * ScopedSeams swaps the pointer. QtSeams opens the real Qt dialogs. ScriptedSeams records each
 * question in a list and answers from queues that a test fills beforehand. ScopedSeams objects
 * nest like a stack, so they must be destroyed in reverse order of construction, and the
 * replacement must outlive the scope it is installed for.
 */
#include "dialog_seams.h"

#include <QFileDialog>

namespace seams {

namespace {

QtSeams g_qtSeams;
// Not owned: Current() dereferences whatever this points to. The default therefore lives here for
// the whole program, and any replacement is held by its caller.
Seams* g_current = &g_qtSeams;

}  // namespace

QString QtSeams::GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtSeams::GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtSeams::GetExistingDirectory(QWidget* parent, const QString& caption,
                                      const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, caption, dir);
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
  // NoButton stands for "no choice given", which leaves Qt's own default pick in place.
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // exec() reports the clicked standard button as an int, which is cast back to the enum.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ScriptedSeams::NextFile(const QString& kind, const QString& caption, const QString& dir,
                                const QString& filter) {
  // The question is recorded before it is answered, so a cancelled question still appears in
  // fileQuestions. Answers are consumed front first, one per question of any kind, so a test must
  // queue them in the order the questions come.
  fileQuestions.append({kind, caption, dir, filter});
  return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedSeams::GetOpenFileName(QWidget*, const QString& caption, const QString& dir,
                                       const QString& filter) {
  return NextFile(QStringLiteral("open"), caption, dir, filter);
}

QString ScriptedSeams::GetSaveFileName(QWidget*, const QString& caption, const QString& dir,
                                       const QString& filter) {
  return NextFile(QStringLiteral("save"), caption, dir, filter);
}

QString ScriptedSeams::GetExistingDirectory(QWidget*, const QString& caption,
                                            const QString& dir) {
  return NextFile(QStringLiteral("folder"), caption, dir, QString());
}

QMessageBox::StandardButton ScriptedSeams::ShowMessage(QMessageBox::Icon icon, QWidget*,
                                                       const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton) {
  boxes.append({icon, title, text, buttons});
  // A queued answer is returned as is, whether or not it is among buttons.
  if (!boxAnswers.isEmpty()) return boxAnswers.takeFirst();
  if (defaultButton != QMessageBox::NoButton) return defaultButton;
  // Walks the standard-button bits from lowest to highest, so "first" means the lowest value, not
  // the order of writing. For Yes|No, Yes (0x4000) is below No (0x10000) and wins; for Ok|Cancel,
  // Ok wins.
  for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
    if (buttons & bit) return static_cast<QMessageBox::StandardButton>(bit);
  return QMessageBox::NoButton;
}

Seams& Current() { return *g_current; }

// Saves the pointer in force and installs seams without taking ownership. Nested scopes restore
// correctly only when destroyed in reverse order.
ScopedSeams::ScopedSeams(Seams* seams) : previous_(g_current) { g_current = seams; }
ScopedSeams::~ScopedSeams() { g_current = previous_; }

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

QStringList FileDialogHistory() { return Current().FileDialogHistory(); }
void SetFileDialogHistory(const QStringList& folders) {
  Current().SetFileDialogHistory(folders);
}

QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
  return Current().ShowMessage(icon, parent, title, text, buttons, defaultButton);
}

void Critical(QWidget* parent, const QString& title, const QString& text) {
  // One Ok button with no default given. The result is dropped because only one answer is
  // possible.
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
