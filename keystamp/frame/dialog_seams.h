// The questions keystamp asks its operator (file dialogs, message boxes), and
// the file-dialog history, go through one replaceable object so that a test can
// give the answers and read what was asked. The window and every workflow call
// the functions below instead of QFileDialog and QMessageBox directly.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace seams {

class Seams {
 public:
  virtual ~Seams() = default;
  virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) = 0;
  virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) = 0;
  virtual QString GetExistingDirectory(QWidget* parent, const QString& caption,
                                       const QString& dir) = 0;
  // The recent folders of the file dialog, most recent first as Qt keeps them.
  virtual QStringList FileDialogHistory() = 0;
  virtual void SetFileDialogHistory(const QStringList& folders) = 0;
  virtual QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                                  const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton) = 0;
};

// Qt's own dialogs: what the program uses.
class QtSeams : public Seams {
 public:
  QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetExistingDirectory(QWidget* parent, const QString& caption,
                               const QString& dir) override;
  QStringList FileDialogHistory() override;
  void SetFileDialogHistory(const QStringList& folders) override;
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) override;
};

// Answers from queues, and a record of every question, for tests. A file
// dialog with no queued answer is cancelled (empty name); a box with no queued
// answer returns its default button, else its first button.
class ScriptedSeams : public Seams {
 public:
  struct FileQuestion {
    QString kind;  // "open", "save" or "folder"
    QString caption, dir, filter;
  };
  struct Box {
    QMessageBox::Icon icon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
  };

  QStringList fileAnswers;
  QList<QMessageBox::StandardButton> boxAnswers;
  QStringList history;
  QList<FileQuestion> fileQuestions;
  QList<Box> boxes;

  QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetExistingDirectory(QWidget* parent, const QString& caption,
                               const QString& dir) override;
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

// The seams in force; QtSeams unless a ScopedSeams replaced them.
Seams& Current();

// Puts `seams` in force for its lifetime, then restores the previous ones.
class ScopedSeams {
 public:
  explicit ScopedSeams(Seams* seams);
  ~ScopedSeams();
  ScopedSeams(const ScopedSeams&) = delete;
  ScopedSeams& operator=(const ScopedSeams&) = delete;

 private:
  Seams* previous_;
};

// Short forms through Current().
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter);
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
QStringList FileDialogHistory();
void SetFileDialogHistory(const QStringList& folders);
QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton);
// A box with one OK button.
void Critical(QWidget* parent, const QString& title, const QString& text);
void Information(QWidget* parent, const QString& title, const QString& text);
void Warning(QWidget* parent, const QString& title, const QString& text);

}  // namespace seams
