// The one main window of keystamp. Every workflow is one of its slots and runs
// on the GUI thread; the members below are the state the pages choose, derive
// and share (tool paths, chosen inputs, derived output paths, page modes).
#pragma once

#include <memory>

#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include "ui_keystamp_rdn.h"
#include "work_folder.h"

class QQvlWaiting;
struct PartitionPageInputs;
struct BindPageState;
struct KeyPageState;
struct SignPageState;

class Keystamp_RDN : public QMainWindow {
  Q_OBJECT

 public:
  explicit Keystamp_RDN(QWidget* parent = nullptr);
  ~Keystamp_RDN() override;

  // Appends one paragraph to the log pane as plain text (a path or a tool's
  // output is never rendered as HTML), in the pane's current text colour.
  void AppendLog(const QString& text);

  // Shared steps of the workflows (bodies in keystamp_rdn_steps.cpp).
  //
  // Tool step: appends logLine, runs program with args under the slot's
  // waiting dialog, then appends what the process wrote on `channel`. Returns
  // the exit code. A non-zero code that is not in acceptedCodes is reported:
  // the output (and "ExitCode: 0x%x" when bLogExitCode) in red, a critical box
  // failTitle / failText, and the process is closed. The slot ends on any
  // code it does not accept.
  int ExcToolWithWaiting(QProcess* proc, QQvlWaiting* waiting, const QString& program,
                         const QStringList& args, const QString& logLine,
                         QProcess::ProcessChannel channel, const QString& failTitle,
                         const QString& failText, const QList<int>& acceptedCodes = {},
                         bool bLogExitCode = true);
  // Java step: heap option from the available memory, the JDK's bin folder
  // on the search path of proc, then "java <heap> -jar <jar> <args...>" as a
  // tool step reading standard error. Returns the exit code (reported as above).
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
  bool ExcCmdInDirWithWaiting(const QString& cmd, const QString& program,
                              const QStringList& args, const QString& title,
                              const QString& workDir);
  bool ExcCmdWithWaiting(const QString& program, const QStringList& args,
                         const QString& title);
  bool ExcCmdInDirWithWaiting(const QString& program, const QStringList& args,
                              const QString& title, const QString& workDir);
  // Input step: file dialog in the last used folder; an accepted answer is
  // stored in member (Cancel empties it). False when the answer is refused
  // (after a box titled refuseTitle with InputRefusal's text): member keeps
  // its earlier value and the slot ends.
  bool ChooseInputFile(QString& member, const QString& caption, const QString& filter,
                       const QString& refuseTitle);
  // Why a chosen path cannot be an input, as the box says it; empty when it
  // can. Only plain 7-bit ASCII paths of existing regular files that can be
  // read are inputs.
  static QString InputRefusal(const QString& path);
  // The file part of InputRefusal: what is wrong with the file `path` names
  // now, naming it; empty when it is a regular file that can be read.
  static QString ChosenFileProblem(const QString& path);
  static void RemoveDirTree(const QString& path);
  static bool IsEnglishPath(const QString& path);
  static QString FindPartitionFile(QString dir, QString prefix);

  // The one writer of m_strTimeStamp, which names the outputs of every page.
  void SetTimeStamp(const QString& stamp) { m_strTimeStamp = stamp; }

  // Efuse step of the Bind page and the whole-image encryption: engine
  // --efsgen on the key package userKey; true when outFile exists afterwards.
  bool BuildEfusePattern(QString userKey, QString outFile);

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
  // Widens fixed-rectangle buttons whose text the platform font clips.
  void FitFixedButtons();

 public:
  // The form: pointers to every widget, layout and action, by object name.
  Ui_Keystamp_RDNClass ui;
  QTranslator m_translator;

  // Whole-image page
  QString m_strImagePath;
  QString m_strImageDir;
  QString m_strImageBaseName;
  QString m_strOutImagePath;
  QString m_strOutZipPath;
  QString m_strOutSignedZipPath;
  QString m_strSecureBootSetPath;
  QString m_strEfusePath;
  QString m_strTimeStamp;  // yyyyMMddHHmmss, one for all pages (written by SetTimeStamp)
  QString m_strImagePackTool;
  QString m_strWorkPath;
  // The folder the Entire page made (m_strWorkPath while it has one), its
  // identity, and the stamp of the page's input choice.
  wf::PageWorkFolder m_entireWorkFolder;
  QString m_strUserKeyPath;
  QString m_strPartitionAvbKeyPath;
  QString m_strPartitionDir;
  QString m_strEncryptTool;
  QString m_strBootloaderPath;
  QString m_strBootloaderEncPath;
  QString m_strBl2EncPath;
  QString m_strTplEncPath;
  QString m_strSdBinEncPath;
  QString m_strKernelPath;
  QString m_strKernelEncPath;
  QString m_strRecoveryPath;
  QString m_strRecoveryEncPath;
  QString m_strDtbPath;
  bool m_bEncryptDtb = false;
  bool m_bAvbImage = false;
  bool m_bAvbSign = false;
  QString m_strAvbKeyPath;
  QString m_strLuaTool;
  QString m_strAvbEncScript;
  QString m_strDtImgPath;
  QString m_strVbmetaPath;
  QString m_str7zTool;
  QString m_strSignApkJar;
  QString m_strOtaPemPath;
  QString m_strOtaPk8Path;
  QString m_strPartitionKeyDir;
  // Key, Sign and Bind pages
  QString m_strKeyGenTool;
  QString m_strKeyDir;
  // Dm-verity_4.4 page
  QString m_strVerityKeyPath;
  QString m_strVerityConvKeyPath;
  QString m_strKeyConvTool;
  QString m_strVerityPackagePath;
  QString m_strVerityOutPath;
  QString m_strVeritySignedZipPath;
  QString m_strVerityBaseName;
  QString m_strVerityPackageDir;
  QString m_strVerityKeySrcPath;
  QString m_strVerityWorkPath;
  QString m_strVerityBootImgPath;
  QString m_strVeritySystemImgPath;
  QString m_strVerityHashTreePath;
  QString m_strVerityTablePath;
  QString m_strUnpackBootImgTool;
  QString m_strVerityBootDir;
  QString m_strVerityRootfsDir;
  QString m_strVerityRamdiskPath;
  QString m_strVerityRamdiskImgPath;
  QString m_strVerityRamdiskGzPath;
  QString m_strVerityRamdiskCpioPath;
  QString m_strVerityRamdiskCpioGzPath;
  QString m_strVerityNewBootImgPath;
  QString m_strVerityTableSigPath;
  QString m_strVeritySystemDir;
  QString m_strVerityMergedTablePath;
  QString m_strVerityBlobPath;
  QString m_strVerityImageCfgPath;
  QString m_strVerityOtaPemPath;
  QString m_strVerityOtaPk8Path;
  QString m_strGzipTool;
  QString m_strCpioTool;
  QString m_strMkBootFsTool;
  QString m_strMkBootImgTool;  // program name given to the boot-image writer
  QString m_strOpensslTool;
  QString m_strMkVerityTool;
  // Dm-verity_5.1/6.0 page
  QString m_strVerity51KeyPath;
  QString m_strVerity51PackagePath;
  QString m_strVerity51OutPath;
  QString m_strVerity51OtaPemPath;
  QString m_strVerity51OtaPk8Path;
  QString m_strVerity51SignedZipPath;
  QString m_strVerity51ConvKeyPath;
  QString m_strVerity51WorkPath;
  QString m_strVerity51BaseName;
  QString m_strVerity51PackageDir;
  QString m_strVerity51BootImgPath;
  QString m_strVerity51SystemImgPath;
  QString m_strVerity51HashTreePath;
  QString m_strVerity51TablePath;
  QString m_strVerity51ImageCfgPath;
  QString m_strVerity51BootDir;
  QString m_strVerity51SystemDir;
  QString m_strVerity51KeySrcPath;
  QString m_strVerity51RamdiskImgPath;
  QString m_strVerity51RamdiskGzPath;
  QString m_strVerity51RamdiskPath;
  QString m_strVerity51RootfsDir;
  QString m_strVerity51RamdiskCpioPath;
  QString m_strVerity51RamdiskCpioGzPath;
  QString m_strVerity51NewBootImgPath;
  QString m_strVerity51Pk8Path;
  QString m_strVeritySignerJar;
  QString m_strVerity51TableSigPath;
  QString m_strVerity51MergedTablePath;
  QString m_strVerity51BlobPath;
  QString m_strVerity51TransferListPath;
  // The folders the verity pages made (their work-folder members while they
  // have one), with their identities and the stamps of the package choices.
  wf::PageWorkFolder m_verityWorkFolder;
  wf::PageWorkFolder m_verity51WorkFolder;
  // Page modes
  bool m_bEditOutput = false;
  int m_nImageType = 0;         // whole-image page: 0 burning image, 1 OTA package
  int m_nVerityImageType = 0;   // 4.4 page: 0 burning image, 1 OTA package
  int m_nVerity51ImageType = 0; // 5.1 page: 0 burning image, 1 OTA package
  // Each page's own choice of the shared inputs (the key package and, on the
  // Partition page, the rows): an Encrypt acts only on what its page chose.
  QString m_strEntireUserKeyPath;
  // (The Partition page's rows and the state of the key pages are types of
  // their pages, made by each page on first use: the frame knows nothing of
  // a page's inputs.)
  std::shared_ptr<PartitionPageInputs> m_partitionInputs;
  std::shared_ptr<KeyPageState> m_keyState;
  std::shared_ptr<SignPageState> m_signState;
  std::shared_ptr<BindPageState> m_bindState;
  // Permanent status-bar hint; destroyed first, so it leaves the status bar
  // before the base class deletes the bar's children.
  QLabel m_labelPathHint;
};
