// The one main window of keystamp: the form, the language, the SoC model,
// the tool paths and the one time stamp of all pages. Every workflow is one
// of its slots, and each slot hands over to the page the workflow belongs
// to; a page owns its state and reaches the window only through the page
// host.
#pragma once

#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>

#include "tool_commands.h"
#include "ui_keystamp_rdn.h"
#include "window_host.h"

class QQvlWaiting;

namespace wf {
class BindPage;
class EntirePage;
class KeyPage;
class OneStepPage;
class PartitionPage;
class SignPage;
}  // namespace wf

namespace verity {
class VerityPage;
}

class Keystamp_RDN : public QMainWindow {
  Q_OBJECT

 public:
  explicit Keystamp_RDN(QWidget* parent = nullptr);
  ~Keystamp_RDN() override;

  // Appends one paragraph to the log pane as plain text, in the pane's
  // current text colour.
  void AppendLog(const QString& text);

  // The shared steps of the workflows (steps::ToolWithWaiting and the
  // others of tool_step.h), over this window and its log pane.
  int ExcToolWithWaiting(QProcess* proc, QQvlWaiting* waiting, const QString& program,
                         const QStringList& args, const QString& logLine,
                         QProcess::ProcessChannel channel, const QString& failTitle,
                         const QString& failText, const QList<int>& acceptedCodes = {},
                         bool bLogExitCode = true);
  int ExcJavaWithWaiting(QProcess* proc, QQvlWaiting* waiting, const QString& jarPath,
                         const QStringList& args, const QString& failTitle,
                         const QString& failText);
  // Command steps with their own waiting dialog "...Please Wait..." and
  // process; true when the exit code was 0. `cmd` is the command line as it
  // is logged; what runs is `program` with `args`, never split and never
  // given to a shell. The forms without `cmd` log program and arguments,
  // quoted where they hold a blank.
  bool ExcCmdWithWaiting(const QString& cmd, const QString& program, const QStringList& args,
                         const QString& title);
  bool ExcCmdInDirWithWaiting(const QString& cmd, const QString& program, const QStringList& args,
                              const QString& title, const QString& workDir);
  bool ExcCmdWithWaiting(const QString& program, const QStringList& args, const QString& title);
  bool ExcCmdInDirWithWaiting(const QString& program, const QStringList& args, const QString& title,
                              const QString& workDir);
  // The input step (steps::ChooseInputFile) over this window.
  bool ChooseInputFile(QString& member, const QString& caption, const QString& filter,
                       const QString& refuseTitle);
  // Removes a work folder with everything in it, under a waiting dialog.
  static void RemoveDirTree(const QString& path);

  // The efuse step (wf::BuildEfusePattern) of this window's pages.
  bool BuildEfusePattern(QString userKey, QString outFile);

  // The pages, for what a test looks at of a page's state.
  wf::EntirePage& Entire() { return *m_entire; }
  wf::PartitionPage& Partition() { return *m_partition; }
  wf::KeyPage& Key() { return *m_key; }
  wf::SignPage& Sign() { return *m_sign; }
  wf::BindPage& Bind() { return *m_bind; }
  verity::VerityPage& Verity44() { return *m_verity44; }
  verity::VerityPage& Verity51() { return *m_verity51; }

  // Slots in meta-object order: the private ones first, then the public ones.
 private slots:
  void ShowAbout();
  void handlSwitchToEnglishUI();
  void handlSwitchToChineseUI();
  void LoadUILang(QString strLangCode);
  // Entire page
  void InputImagePath();
  void InputUserKeyPath();
  void InputPemPath();
  void InputPk8Path();
  void ChangeOutputPath();
  void EntireEncrypt();
  bool EntireUnpack();
  void Checked_Dtb();
  void HandleAvbKeyPath();
  // Partition page
  void PartitionEncrypt();
  void PartitionUbootStateChanged(int nState);
  void PartitionKernelStateChanged(int nState);
  void PartitionRecoveryStateChanged(int nState);
  void PartitionDTBStateChanged(int nState);
  void InputPartitionUbootPath();
  void InputPartitionKernelPath();
  void InputPartitionRecoveryPath();
  void InputPartitionUserKeyPath();
  void InputPartitionDTBPath();
  void PartitionAvbStateChanged(int nState);
  void InputPartitionAvbPath();
  // Key page
  void RSAStrengthSetting(bool bChecked);
  void RSAExponetSettting(bool bChecked);
  void GenerateKey();
  // Sign page
  void InputRKey1();
  void InputRKey2();
  void InputRKey3();
  void InputRKey4();
  void InputSKey();
  void InputUKey();
  void SignKey();
  // Bind page
  void InputAesKey();
  void InputUserKey();
  void InputSignedKey();
  void BindKey();
  // OneStepGenKey page
  void oneStepGenerateQvlKey();
  // Dm-verity_4.4 page
  void InputPemKey();
  void InputVerityPackage();
  void InputSignPemKey();
  void InputSignPk8Key();
  void VerityEncrypt();
  // Dm-verity_5.1/6.0 page
  void InputPem51Key();
  void InputVerity51Package();
  void InputSignPem51Key();
  void InputSignPk851Key();
  void Verity51Encrypt();
  // SoC models: applied once, to the untouched form (pages go by index)
  void HandleModelRDN();
  void HandleModelRDW();
  void HandleModelPLM();
  void HandleModelVQHK();
  void HandleModelSN4E();
  void HandleModelHZ7();

 public slots:
  // Run by the tool runner through blocking queued connections: start proc,
  // wait for it, and write the exit code through nExitCode.
  void ExcProc(QProcess* proc, QString program, QStringList arglist, int& nExitCode);
  void ExcProc(QProcess* proc, QString cmd, int& nExitCode);
  // Reached by nothing; kept for a later diagnostic after the window is shown.
  void AfterShow();

 private:
  // Sets the engine and key generator of a SoC model, the AES-key row of the
  // Bind page, and removes the model's pages (index, count times).
  void ApplyModel(const char* engine, const char* keyGen, bool bAesRow, int nRemoveIndex,
                  int nRemoveCount);
  // Connects the form's widgets and actions to the slots.
  void ConnectSlots();
  // Makes the page objects over their widgets of the form.
  void MakePages();
  // Widens fixed-rectangle buttons whose text the platform font clips.
  void FitFixedButtons();

 public:
  // The form: pointers to every widget, layout and action, by object name.
  Ui_Keystamp_RDNClass ui;
  QTranslator m_translator;
  // The tools of the bin folder beside the program and of the SoC model.
  wf::ToolPaths m_tools;
  // The key folder beside the program.
  QString m_strKeyDir;
  QString m_strTimeStamp;  // yyyyMMddHHmmss, one for all pages

 private:
  // Made once the form is set up: the host writes to the form's log pane.
  std::unique_ptr<WindowHost> m_host;
  std::unique_ptr<wf::EntirePage> m_entire;
  std::unique_ptr<wf::PartitionPage> m_partition;
  std::unique_ptr<wf::KeyPage> m_key;
  std::unique_ptr<wf::SignPage> m_sign;
  std::unique_ptr<wf::BindPage> m_bind;
  std::unique_ptr<wf::OneStepPage> m_oneStep;
  std::unique_ptr<verity::VerityPage> m_verity44;
  std::unique_ptr<verity::VerityPage> m_verity51;

 public:
  // Permanent status-bar hint; destroyed first, so it leaves the status bar
  // before the base class deletes the bar's children.
  QLabel m_labelPathHint;
};
