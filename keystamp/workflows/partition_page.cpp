// Partition page: single bootloader, kernel, recovery and device-tree files,
// each secured beside itself with the key package; with AVB in force the
// secured files take the originals' places and the AVB script re-signs their
// folder.
#include <QFile>
#include <QFileInfo>

#include "avb_probe.h"
#include "dialog_seams.h"
#include "engine_step.h"
#include "keystamp_rdn.h"
#include "workflow_support.h"

namespace {

using wf::CheckResult;

enum class Row { kBootloader, kKernel, kRecovery, kDtb };

struct RowInfo {
  QString* input;
  QString* output;
  QCheckBox* check;
  QLineEdit* inEdit;
  QLineEdit* outEdit;
};

RowInfo Info(Keystamp_RDN& w, Row row) {
  PartitionPageInputs& p = w.m_partitionInputs;
  switch (row) {
    case Row::kBootloader:
      return {&p.bootloader, &p.bootloaderEnc, w.ui.paUbootCB, w.ui.inPartitionUbootPath,
              w.ui.outPartitionUbootPath};
    case Row::kKernel:
      return {&p.kernel, &p.kernelEnc, w.ui.paKernelCB, w.ui.inPartitionKernelPath,
              w.ui.outPartitionKernelPath};
    case Row::kRecovery:
      return {&p.recovery, &p.recoveryEnc, w.ui.paRecoveryCB, w.ui.inPartitionRecoveryPath,
              w.ui.outPartitionRecoveryPath};
    case Row::kDtb:
      break;
  }
  return {&p.dtb, &p.dtbEnc, w.ui.paDTBCB, w.ui.inPartitionDTBPath, w.ui.outPartitionDTBPath};
}

constexpr Row kRows[] = {Row::kBootloader, Row::kKernel, Row::kRecovery, Row::kDtb};

// The page's choices into the shared members, which the steps and the rest
// of the window read.
void Publish(Keystamp_RDN& w) {
  const PartitionPageInputs& p = w.m_partitionInputs;
  w.m_strUserKeyPath = p.userKey;
  w.m_strBootloaderPath = p.bootloader;
  w.m_strBootloaderEncPath = p.bootloaderEnc;
  w.m_strBl2EncPath = p.bl2Enc;
  w.m_strTplEncPath = p.tplEnc;
  w.m_strSdBinEncPath = p.sdBinEnc;
  w.m_strEfusePath = p.efuse;
  w.m_strKernelPath = p.kernel;
  w.m_strKernelEncPath = p.kernelEnc;
  w.m_strRecoveryPath = p.recovery;
  w.m_strRecoveryEncPath = p.recoveryEnc;
  w.m_strDtbPath = p.dtb;
  w.m_strDtbEncPath = p.dtbEnc;
}

// The row's output "<input>.<time stamp>.encrypt", shown beside it; nothing
// is derived before a key package is chosen.
void DeriveRow(Keystamp_RDN& w, Row row) {
  PartitionPageInputs& p = w.m_partitionInputs;
  if (p.userKey.isEmpty()) return;
  const RowInfo r = Info(w, row);
  *r.output = *r.input + QLatin1Char('.') + w.m_strTimeStamp + QStringLiteral(".encrypt");
  r.outEdit->setText(*r.output);
  if (row == Row::kBootloader) {
    p.bl2Enc = p.bootloaderEnc + QStringLiteral(".usb.bl2");
    p.tplEnc = p.bootloaderEnc + QStringLiteral(".usb.tpl");
    p.sdBinEnc = p.bootloaderEnc + QStringLiteral(".sd.bin");
    p.efuse = p.bootloaderEnc + QStringLiteral(".efuse");
  }
}

void ChooseRow(Keystamp_RDN& w, Row row, const QString& title, const QString& filter) {
  const RowInfo r = Info(w, row);
  const bool bOk = w.ChooseInputFile(*r.input, title, filter, title);
  Publish(w);
  if (!bOk || r.input->isEmpty()) return;
  r.inEdit->setText(*r.input);
  w.m_strPartitionDir = wf::AbsoluteDir(*r.input);
  DeriveRow(w, row);
  Publish(w);
}

// The page's engine steps all fail with "Failed! "; only the bootloader
// takes "--aeskey enable".
bool RunEngine(Keystamp_RDN& w, wf::StepContext& ctx, const QString& word, const QString& input,
               const QString& output, const QString& failTitle) {
  return wf::RunEngine(w, ctx, word, input, output, word == QLatin1String("bootsig"), QString(),
                       failTitle, Keystamp_RDN::tr("Failed! "));
}

void FollowCheckBox(QWidget* button, int nState) {
  if (nState == Qt::Checked) button->setEnabled(true);
  if (nState == Qt::Unchecked) button->setEnabled(false);
}

// The secured files in place of the operator's originals, undone as a whole
// when any part of it (or the AVB re-signing after it) fails: each original
// is kept under "<file>.<time stamp>.orig" until the run has succeeded.
class Replacement {
 public:
  explicit Replacement(Keystamp_RDN& w) : w_(w) {}

  bool Put(const QString& output, const QString& input, bool bDtb) {
    const QString backup = input + QLatin1Char('.') + w_.m_strTimeStamp + QStringLiteral(".orig");
    if (QFileInfo::exists(backup) || !QFile::rename(input, backup)) {
      seams::Critical(&w_, bDtb ? Keystamp_RDN::tr("Remove origin DTB ")
                             : Keystamp_RDN::tr("Remove origin files"),
                   Keystamp_RDN::tr("Failed!"));
      return false;
    }
    if (!wf::ReplaceFile(output, input)) {
      QFile::rename(backup, input);
      seams::Critical(&w_, bDtb ? Keystamp_RDN::tr("Rename encrypt Dtb")
                             : Keystamp_RDN::tr("Rename encrypt files"),
                   Keystamp_RDN::tr("Failed!"));
      return false;
    }
    done_.append({input, output, backup});
    return true;
  }

  // Puts every original back and the secured files under their own names.
  void Undo() {
    for (auto it = done_.crbegin(); it != done_.crend(); ++it) {
      if (wf::ReplaceFile(it->input, it->output) && wf::ReplaceFile(it->backup, it->input)) {
        w_.AppendLog(Keystamp_RDN::tr("Restored origin file:"));
        w_.AppendLog(it->input);
      }
    }
    done_.clear();
  }

  void Commit() {
    for (const Done& d : done_) QFile::remove(d.backup);
    done_.clear();
  }

 private:
  struct Done {
    QString input, output, backup;
  };
  Keystamp_RDN& w_;
  QList<Done> done_;
};

}  // namespace

void Keystamp_RDN::PartitionUbootStateChanged(int nState) {
  FollowCheckBox(ui.inPartitionUbootBtn, nState);
}
void Keystamp_RDN::PartitionKernelStateChanged(int nState) {
  FollowCheckBox(ui.inPartitionKernelBtn, nState);
}
void Keystamp_RDN::PartitionRecoveryStateChanged(int nState) {
  FollowCheckBox(ui.inPartitionRecoveryBtn, nState);
}
void Keystamp_RDN::PartitionDTBStateChanged(int nState) {
  FollowCheckBox(ui.inPartitionDTBBtn, nState);
}
void Keystamp_RDN::PartitionAvbStateChanged(int nState) {
  FollowCheckBox(ui.inPartition_AVBKeyBtn, nState);
}

void Keystamp_RDN::InputPartitionUbootPath() {
  ChooseRow(*this, Row::kBootloader, tr("Input bootloader File"),
            tr("Quarvel bootloader file (*.*)"));
}
void Keystamp_RDN::InputPartitionKernelPath() {
  ChooseRow(*this, Row::kKernel, tr("Input kernel File"), tr("Kernel file (*.*)"));
}
void Keystamp_RDN::InputPartitionRecoveryPath() {
  ChooseRow(*this, Row::kRecovery, tr("Input Recovery File"), tr("Recovery file (*.*)"));
}
void Keystamp_RDN::InputPartitionDTBPath() {
  ChooseRow(*this, Row::kDtb, tr("Input DTB File"), tr("DTB file (*.*)"));
}

void Keystamp_RDN::InputPartitionAvbPath() {
  if (!ChooseInputFile(m_strPartitionAvbKeyPath, tr("Input avb key File"),
                       tr("Quarvel image Avb key file (*.pem)"), tr("Input avb File")) ||
      m_strPartitionAvbKeyPath.isEmpty())
    return;
  ui.inPartition_AVBKeyPath->setText(m_strPartitionAvbKeyPath);
}

void Keystamp_RDN::InputPartitionUserKeyPath() {
  PartitionPageInputs& p = m_partitionInputs;
  const bool bOk = ChooseInputFile(p.userKey, tr("Input User Key File"),
                                   tr("Quarvel burnning image signature key file (*.sig)"),
                                   tr("Input User Key File"));
  Publish(*this);
  if (!bOk || p.userKey.isEmpty()) return;
  m_strPartitionKeyDir = wf::AbsoluteDir(p.userKey);
  m_strSecureBootSetPath = m_strPartitionKeyDir + QStringLiteral("/SECURE_BOOT_SET");
  m_strTimeStamp = wf::TimeStampNow();
  for (Row row : kRows) {
    if (Info(*this, row).check->isChecked()) DeriveRow(*this, row);
  }
  ui.inPartitionKeyPath->setText(p.userKey);
  if (!p.bootloader.isEmpty() || !p.kernel.isEmpty() || !p.recovery.isEmpty() ||
      !p.dtb.isEmpty())
    ui.enPartitionBtn->setEnabled(true);
  Publish(*this);
}

void Keystamp_RDN::PartitionEncrypt() {
  Publish(*this);
  const PartitionPageInputs& p = m_partitionInputs;
  wf::StepContext ctx(this, tr("Encrpting partitions"));

  // The rows that are secured: checked, with a file chosen.
  QList<Row> rows;
  for (Row row : kRows) {
    const RowInfo r = Info(*this, row);
    if (r.check->isChecked() && !r.input->isEmpty()) rows.append(row);
  }

  bool bAvb = false;
  if (ui.Checkbox_AVB->isChecked() && !m_strPartitionAvbKeyPath.isEmpty()) {
    // The AVB script re-signs one folder: the one all secured files are in.
    QStringList folders;
    for (Row row : rows) {
      const QString dir = wf::AbsoluteDir(*Info(*this, row).input);
      if (!folders.contains(dir)) folders.append(dir);
    }
    const QString folder = folders.size() == 1 ? folders.first() : m_strPartitionDir;
    switch (wf::ProbeAvb(*this, ctx, QStringLiteral("ota"), folder)) {
      case wf::AvbProbe::kFooters:
        bAvb = true;
        break;
      case wf::AvbProbe::kNoFooters:
        break;
      case wf::AvbProbe::kFailed:
        return;
    }
    if (bAvb && folders.size() > 1) {
      seams::Critical(this, tr("Encrpting partitions"),
                   tr("AVB re-signs one folder: choose all partition files from one folder!"));
      return;
    }
    if (bAvb && folders.size() == 1) m_strPartitionDir = folder;
  }

  for (Row row : rows) {
    switch (row) {
      case Row::kBootloader: {
        const QString title = tr("Encrypt bootloader");
        if (!RunEngine(*this, ctx, QStringLiteral("bootsig"), p.bootloader, p.bootloaderEnc,
                       title) ||
            !CheckResult(*this, p.bootloaderEnc, tr("EncryptedUboot:"), title,
                         tr("Failed! Encrypted bootloader not exit!")) ||
            !CheckResult(*this, p.bl2Enc, tr("Bl2:"), title,
                         tr("Failed! Encrypted bl2 not exit!")) ||
            !CheckResult(*this, p.tplEnc, tr("Tpl:"), title,
                         tr("Failed! Encrypted tpl not exit!")) ||
            !CheckResult(*this, p.sdBinEnc, tr("SDbin:"), title,
                         tr("Failed! Encrypted sd.bin not exit!")))
          return;
        break;
      }
      case Row::kKernel:
      case Row::kRecovery:
      case Row::kDtb: {
        // Word, box title and result label of the single-image rows.
        const char* const texts[3][3] = {
            {"imgsig", QT_TR_NOOP("Encrypt kernel"), QT_TR_NOOP("EncryptedBoot:")},
            {"imgsig", QT_TR_NOOP("Encrypt recovery"), QT_TR_NOOP("EncryptedRecovery:")},
            {"binsig", QT_TR_NOOP("Encrypt DTB"), QT_TR_NOOP("EncryptedDTB:")}};
        const auto& t = texts[int(row) - int(Row::kKernel)];
        const RowInfo r = Info(*this, row);
        if (!RunEngine(*this, ctx, QLatin1String(t[0]), *r.input, *r.output, tr(t[1])) ||
            !CheckResult(*this, *r.output, tr(t[2]), tr(t[1]), tr("Failed!")))
          return;
        break;
      }
    }
  }

  if (bAvb) {
    Replacement replacement(*this);
    for (Row row : rows) {
      const RowInfo r = Info(*this, row);
      if (!wf::IsFile(*r.input)) continue;
      if (!replacement.Put(*r.output, *r.input, row == Row::kDtb)) {
        replacement.Undo();
        return;
      }
    }
    if (!wf::ResignAvb(*this, QStringLiteral("ota"), m_strPartitionDir,
                       m_strPartitionAvbKeyPath)) {
      replacement.Undo();
      return;
    }
    replacement.Commit();
  }

  seams::Information(this, tr("Encrypt"), tr("Success!"));
}
