// The Partition page: single bootloader, kernel, recovery and device-tree
// files, each secured beside itself with the key package; with AVB in force
// the secured files take the originals' places and the AVB script re-signs
// their folder.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace wf {

class PageHost;
class RunOutputs;
class StepSession;

// What the page chose and derived.
struct PartitionState {
  QString userKey;
  QString keyDir;             // the key package's folder
  QString secureBootSetPath;  // SECURE_BOOT_SET in keyDir
  QString avbKey;
  QString partitionDir;  // the folder of the last file chosen; AVB re-signs it
  QString bootloader, bootloaderEnc, bl2Enc, tplEnc, sdBinEnc, efuse;
  QString kernel, kernelEnc;
  QString recovery, recoveryEnc;
  QString dtb, dtbEnc;
};

class PartitionPage {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)

 public:
  // The page's rows, in its order.
  enum class Row { kBootloader, kKernel, kRecovery, kDtb };

  struct Widgets {
    QCheckBox* ubootCheck;
    QLineEdit* inUboot;
    QLineEdit* outUboot;
    QPushButton* inUbootBtn;
    QCheckBox* kernelCheck;
    QLineEdit* inKernel;
    QLineEdit* outKernel;
    QPushButton* inKernelBtn;
    QCheckBox* recoveryCheck;
    QLineEdit* inRecovery;
    QLineEdit* outRecovery;
    QPushButton* inRecoveryBtn;
    QCheckBox* dtbCheck;
    QLineEdit* inDtb;
    QLineEdit* outDtb;
    QPushButton* inDtbBtn;
    QCheckBox* avbCheck;
    QLineEdit* avbKey;
    QPushButton* avbKeyBtn;
    QLineEdit* inKey;
    QPushButton* encryptBtn;
  };

  PartitionPage(PageHost& host, const Widgets& ui);

  const PartitionState& State() const { return s_; }

  // The page's slots.
  void UbootStateChanged(int nState);
  void KernelStateChanged(int nState);
  void RecoveryStateChanged(int nState);
  void DtbStateChanged(int nState);
  void AvbStateChanged(int nState);
  void InputUboot();
  void InputKernel();
  void InputRecovery();
  void InputDtb();
  void InputAvbKey();
  void InputUserKey();
  void Encrypt();

 private:
  struct RowInfo {
    QString* input;
    QString* output;
    QCheckBox* check;
    QLineEdit* inEdit;
    QLineEdit* outEdit;
  };

  RowInfo Info(Row row);
  QStringList RowOutputs(Row row);
  void DeriveRow(Row row);
  void ClearRow(Row row);
  void ChooseRow(Row row, const QString& title, const QString& filter);
  bool TickedRows(const QString& title, QList<Row>* rows);
  bool RefuseSecuredInputs(const QList<Row>& rows);
  bool ProbeRowFolders(StepSession& steps, const QList<Row>& rows, const QString& title,
                       bool* pbAvb);
  bool SecureRow(StepSession& steps, RunOutputs& outputs, Row row);
  bool ResignRows(StepSession& steps, RunOutputs& outputs, const QList<Row>& rows);

  PageHost& host_;
  const Widgets ui_;
  PartitionState s_;
};

}  // namespace wf
