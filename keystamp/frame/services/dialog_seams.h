// The questions keystamp asks its operator (file dialogs, the package
// question, message boxes), and the file-dialog history, go through one
// replaceable object so that a test can give the answers and read what was
// asked. The window and every workflow call the functions below instead of
// QFileDialog and QMessageBox directly.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace seams {

// The answer to the package question: `file` is empty after Cancel; `filter`
// is the name filter under which the operator chose.
struct PackageChoice {
  QString file;
  QString filter;
};

class Seams {
 public:
  virtual ~Seams() = default;
  virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) = 0;
  virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) = 0;
  virtual QString GetExistingDirectory(QWidget* parent, const QString& caption,
                                       const QString& dir) = 0;
  // A modal file dialog in "any file" mode (a typed name need not exist)
  // offering the name filters `filters` (separated by ";;").
  virtual PackageChoice GetPackage(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filters) = 0;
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
  PackageChoice GetPackage(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filters) override;
  QStringList FileDialogHistory() override;
  void SetFileDialogHistory(const QStringList& folders) override;
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, QWidget* parent,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) override;
};

// The seams in force: Qt's own, unless a test put its own double here for
// the length of a test.
extern Seams* g_pSeams;
Seams& Current();

// Short forms through Current().
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter);
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
PackageChoice GetPackage(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filters);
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
