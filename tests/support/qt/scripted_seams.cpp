/*
 * Each call records its question first and then answers from the front of its queue, so answers go
 * out in the order the questions are asked. The open, save and folder dialogs share NextFile and
 * the single fileAnswers queue and differ only in the recorded kind. The package question has its
 * own two lists. A message box with no queued answer falls back to its default button, then to the
 * lowest-valued button in `buttons`.
 */
#include "scripted_seams.h"

namespace seams {

QString ScriptedSeams::NextFile(const QString& kind, const QString& caption, const QString& dir,
                                const QString& filter) {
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

PackageChoice ScriptedSeams::GetPackage(QWidget*, const QString& caption, const QString& dir,
                                        const QString& filters) {
  packageQuestions.append({QStringLiteral("package"), caption, dir, filters});
  return packageAnswers.isEmpty() ? PackageChoice() : packageAnswers.takeFirst();
}

QMessageBox::StandardButton ScriptedSeams::ShowMessage(QMessageBox::Icon icon, QWidget*,
                                                       const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton) {
  boxes.append({icon, title, text, buttons});
  if (!boxAnswers.isEmpty()) return boxAnswers.takeFirst();
  if (defaultButton != QMessageBox::NoButton) return defaultButton;
  // Walks the standard buttons from the lowest bit upward: for Ok | Cancel it returns Ok, whose
  // value is lower than Cancel's.
  for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
    if (buttons & bit) return static_cast<QMessageBox::StandardButton>(bit);
  // Reached only when `buttons` holds no standard button.
  return QMessageBox::NoButton;
}

}  // namespace seams
