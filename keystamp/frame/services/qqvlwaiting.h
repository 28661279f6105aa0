// The modal waiting dialog of an external step: it plays "./waiting.gif",
// starts its runner's thread once it has been drawn, looks at it once a second
// and closes with the runner's exit code, which exec() returns. The operator
// cannot end it: Escape, a close request, hide(), reject() and accept() do
// nothing; only the runner's end closes it.
#pragma once

#include <QDialog>

#include "ui_qqvlwaiting.h"

class QBrioThreadBase;
class QMovie;

// How often the dialog looks whether its runner has ended, in milliseconds:
// once a second. A test shortens it for its own length; the program never
// changes it.
extern int g_nWaitingCheckIntervalMs;

class QQvlWaiting : public QDialog {
  Q_OBJECT

 public:
  explicit QQvlWaiting(QWidget* parent = nullptr);
  ~QQvlWaiting() override;

  // The runner to start and watch on the next show. A runner that already ran
  // is never started again: showing the dialog for it once more returns its
  // exit code at the next tick. A runner whose thread could not be created
  // (the system refused a new thread) ends the dialog at the next tick with
  // kExitCodeProcessBase minus QProcess::FailedToStart.
  void SetThread(QBrioThreadBase* runner);

  // Ignored unless the dialog closes itself with the runner's exit code;
  // reject() (Escape) and a close request end up here and so do nothing.
  void done(int r) override;
  // Hiding a modal dialog would end its exec() with 0, a success: refused
  // while the dialog waits for its runner.
  void setVisible(bool visible) override;

  // The usual set-up of a step's dialog: title, a title bar without close
  // buttons, modal.
  static void PrepareStepDialog(QDialog* dialog, const QString& title);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // A runner is handed over that this dialog has not started and that has
  // not run.
  bool RunnerWaitsForStart() const;
  void StartRunner();

  Ui_QQvlWaiting ui;
  QMovie* m_pMovie = nullptr;
  QBrioThreadBase* m_pThread = nullptr;
  int m_nTimerId = 0;
  bool m_bStarted = false;       // this dialog called m_pThread's start()
  bool m_bStartPending = false;  // shown; the runner starts once it is drawn
  bool m_bClosing = false;       // set only while the dialog closes itself
};

// One job under `waiting`: hands `runner` over, exec()s the dialog, takes the
// runner back and deletes it (its thread has finished or never ran by then).
// Returns the job's exit code.
int RunUnderDialog(QQvlWaiting* waiting, QBrioThreadBase* runner);

// Removes the folder `path` with everything in it (ks::RemoveDirTree) on a
// runner's thread under a waiting dialog of its own titled `title`, parent
// `parent`, so that the window keeps being drawn while a large work folder
// goes. Nothing to remove (an empty path, no such folder): no dialog. Without
// a widget application, or off the GUI thread, it removes in place. True
// when the folder is gone.
bool RemoveTreeWithWaiting(QWidget* parent, const QString& path, const QString& title);
