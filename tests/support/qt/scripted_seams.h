// The dialog double of the keystamp tests: answers from queues, and a record
// of every question, in place of Qt's dialogs while a ScopedSeams lives.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "dialog_seams.h"
#include "scoped_override.h"

namespace seams {

// A file dialog with no queued answer is cancelled (empty name); the package
// question likewise (empty choice); a box with no queued answer returns its
// default button, else its first button.
class ScriptedSeams : public Seams {
 public:
  struct FileQuestion {
    QString kind;  // "open", "save", "folder" or "package"
    QString caption, dir, filter;  // a package question's filters, ";;" between them
  };
  struct Box {
    QMessageBox::Icon icon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
  };

  QStringList fileAnswers;
  QList<PackageChoice> packageAnswers;
  QList<QMessageBox::StandardButton> boxAnswers;
  QStringList history;
  QList<FileQuestion> fileQuestions;     // the file dialogs
  QList<FileQuestion> packageQuestions;  // the package questions
  QList<Box> boxes;

  QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetExistingDirectory(QWidget* parent, const QString& caption,
                               const QString& dir) override;
  PackageChoice GetPackage(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filters) override;
  QStringList FileDialogHistory() override { return history; }
  void SetFileDialogHistory(const QStringList& folders) override { history = folders; }
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) override;

 private:
  QString NextFile(const QString& kind, const QString& caption, const QString& dir,
                   const QString& filter);
};

// Puts `seams` in force for its lifetime, then restores the previous ones.
class ScopedSeams : public testsupport::ScopedOverride<Seams*> {
 public:
  explicit ScopedSeams(Seams* seams) : ScopedOverride(g_pSeams, seams) {}
};

}  // namespace seams
