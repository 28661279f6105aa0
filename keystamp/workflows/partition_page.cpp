// Partition page: single bootloader, kernel, recovery and device-tree files,
// each secured beside itself with the key package; with AVB in force the
// secured files take the originals' places and the AVB script re-signs their
// folder.
#include <QFile>
#include <QFileInfo>

#include "avb_probe.h"
#include "dialog_seams.h"
#include "direct_step.h"
#include "engine_step.h"
#include "keystamp_rdn.h"
#include "page_inputs.h"
#include "page_host.h"
#include "secured_layout.h"
#include "workflow_support.h"

namespace {

using wf::CheckResult;

// The page's own choices, made on first use.
PartitionPageInputs& Inputs(Keystamp_RDN& w) { return wf::MadeOnFirstUse(w.m_partitionInputs); }

enum class Row { kBootloader, kKernel, kRecovery, kDtb };

struct RowInfo {
  QString* input;
  QString* output;
  QCheckBox* check;
  QLineEdit* inEdit;
  QLineEdit* outEdit;
};

RowInfo Info(Keystamp_RDN& w, Row row) {
  PartitionPageInputs& p = Inputs(w);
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

// The row as the refusal boxes name it.
QString RowName(Row row) {
  switch (row) {
    case Row::kBootloader:
      return Keystamp_RDN::tr("bootloader");
    case Row::kKernel:
      return Keystamp_RDN::tr("kernel");
    case Row::kRecovery:
      return Keystamp_RDN::tr("recovery");
    case Row::kDtb:
      break;
  }
  return Keystamp_RDN::tr("DTB");
}

// The engine step of a row: command word, box title, result label.
struct RowStep {
  const char* word;
  const char* title;
  const char* label;
};

RowStep StepOf(Row row) {
  static const RowStep steps[] = {
      {"bootsig", QT_TRANSLATE_NOOP("Keystamp_RDN", "Encrypt bootloader"),
       QT_TRANSLATE_NOOP("Keystamp_RDN", "EncryptedUboot:")},
      {"imgsig", QT_TRANSLATE_NOOP("Keystamp_RDN", "Encrypt kernel"),
       QT_TRANSLATE_NOOP("Keystamp_RDN", "EncryptedBoot:")},
      {"imgsig", QT_TRANSLATE_NOOP("Keystamp_RDN", "Encrypt recovery"),
       QT_TRANSLATE_NOOP("Keystamp_RDN", "EncryptedRecovery:")},
      {"binsig", QT_TRANSLATE_NOOP("Keystamp_RDN", "Encrypt DTB"),
       QT_TRANSLATE_NOOP("Keystamp_RDN", "EncryptedDTB:")},
  };
  return steps[int(row)];
}

// Every file a row's engine step writes: its output, for the bootloader
// also the three companions.
QStringList RowOutputs(Keystamp_RDN& w, Row row) {
  const PartitionPageInputs& p = Inputs(w);
  if (row == Row::kBootloader) return {p.bootloaderEnc, p.bl2Enc, p.tplEnc, p.sdBinEnc};
  return {*Info(w, row).output};
}

// The page's choices into the shared members, which the steps and the rest
// of the window read.
void Publish(Keystamp_RDN& w) {
  const PartitionPageInputs& p = Inputs(w);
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
}

// The row's output "<input>.<time stamp>.encrypt", shown beside it, and for
// the bootloader its companions' names; without a key package or an input
// the row has no output (never one derived from an earlier choice).
void DeriveRow(Keystamp_RDN& w, Row row) {
  PartitionPageInputs& p = Inputs(w);
  const RowInfo r = Info(w, row);
  const bool bDerive = !p.userKey.isEmpty() && !r.input->isEmpty();
  *r.output = bDerive ? *r.input + QLatin1Char('.') + w.m_strTimeStamp + QStringLiteral(".encrypt")
                      : QString();
  r.outEdit->setText(*r.output);
  if (row == Row::kBootloader) {
    const auto companion = [&](const char* suffix) {
      return bDerive ? p.bootloaderEnc + QLatin1String(suffix) : QString();
    };
    p.bl2Enc = companion(".usb.bl2");
    p.tplEnc = companion(".usb.tpl");
    p.sdBinEnc = companion(".sd.bin");
    p.efuse = companion(".efuse");
  }
}

// Cancel or a refused path leaves the row without a file: it then shows and
// derives nothing, so that Encrypt never runs on a file the row does not
// show.
void ClearRow(Keystamp_RDN& w, Row row) {
  const RowInfo r = Info(w, row);
  r.input->clear();
  r.inEdit->clear();
  DeriveRow(w, row);
}

void ChooseRow(Keystamp_RDN& w, Row row, const QString& title, const QString& filter) {
  const RowInfo r = Info(w, row);
  if (!w.ChooseInputFile(*r.input, title, filter, title) || r.input->isEmpty()) {
    ClearRow(w, row);
  } else {
    r.inEdit->setText(*r.input);
    w.m_strPartitionDir = wf::AbsoluteDir(*r.input);
    DeriveRow(w, row);
  }
  Publish(w);
}

// The page's engine steps all fail with "Failed! "; only the bootloader
// takes "--aeskey enable".
bool RunEngine(Keystamp_RDN& w, wf::PageHost& host, const QString& word, const QString& input,
               const QString& output, const QString& failTitle) {
  return wf::RunEngine(host, w.m_strUserKeyPath, word, input, output,
                       word == QLatin1String("bootsig"), QString(), failTitle,
                       Keystamp_RDN::tr("Failed! "));
}

void FollowCheckBox(QWidget* button, int nState) {
  if (nState == Qt::Checked) button->setEnabled(true);
  if (nState == Qt::Unchecked) button->setEnabled(false);
}

// Sets `path` aside under an unused name beside it, "<file>.<time stamp>.orig"
// (with "-<n>" before ".orig" while that name is taken); the name, or empty
// when the rename failed.
QString SetAside(const QString& path, const QString& stamp) {
  for (int n = 0; n < 100; ++n) {
    const QString backup = path + QLatin1Char('.') + stamp +
                           (n ? QStringLiteral("-%1").arg(n) : QString()) +
                           QStringLiteral(".orig");
    if (QFileInfo::exists(backup) || QFileInfo(backup).isSymLink()) continue;
    return wf::RenameEntry(path, backup) ? backup : QString();
  }
  return QString();
}

// What a run changes beside the operator's files, taken back as a whole
// unless the run succeeds: a file of an earlier run under a name this run
// writes is set aside before the engine step, and with AVB in force each
// original is set aside before the secured file takes its name. A failed
// run thus leaves every folder as it found it; a successful one removes
// what was set aside.
class RunFiles {
 public:
  explicit RunFiles(Keystamp_RDN& w) : w_(w) {}
  ~RunFiles() {
    if (!committed_) Undo();
  }
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // Before an engine step: `path` is written by this run.
  bool Reserve(const QString& path) {
    Entry e{path, QString(), false};
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
      e.backup = SetAside(path, w_.m_strTimeStamp);
      if (e.backup.isEmpty()) return false;
    }
    done_.append(e);
    return true;
  }

  // The secured `output` in place of the original `input`.
  bool Replace(const QString& output, const QString& input, bool bDtb) {
    const QString backup = SetAside(input, w_.m_strTimeStamp);
    if (backup.isEmpty()) {
      seams::Critical(&w_, bDtb ? Keystamp_RDN::tr("Remove origin DTB ")
                             : Keystamp_RDN::tr("Remove origin files"),
                   Keystamp_RDN::tr("Failed!"));
      return false;
    }
    done_.append({input, backup, true});
    if (!wf::ReplaceFile(output, input)) {
      seams::Critical(&w_, bDtb ? Keystamp_RDN::tr("Rename encrypt Dtb")
                             : Keystamp_RDN::tr("Rename encrypt files"),
                   Keystamp_RDN::tr("Failed!"));
      return false;
    }
    return true;
  }

  void Commit() {
    for (const Entry& e : done_)
      if (!e.backup.isEmpty()) QFile::remove(e.backup);
    done_.clear();
    committed_ = true;
  }

 private:
  // Last change first: each original back in its place, then each output of
  // this run removed and the earlier file under its name put back.
  void Undo() {
    for (auto it = done_.crbegin(); it != done_.crend(); ++it) {
      if (!it->bOriginal && QFileInfo::exists(it->path) && QFile::remove(it->path)) {
        w_.AppendLog(Keystamp_RDN::tr("Removed output of the failed run:"));
        w_.AppendLog(it->path);
      }
      if (it->backup.isEmpty()) continue;
      if (wf::RenameEntry(it->backup, it->path)) {
        w_.AppendLog(it->bOriginal ? Keystamp_RDN::tr("Restored origin file:")
                                   : Keystamp_RDN::tr("Restored earlier output:"));
        w_.AppendLog(it->path);
      } else {
        w_.AppendLog(Keystamp_RDN::tr("Could not put back, kept as:"));
        w_.AppendLog(it->backup);
      }
    }
    done_.clear();
  }

  struct Entry {
    QString path, backup;  // backup: what stood under path before, set aside
    bool bOriginal;        // path is an operator's original replaced by its secured file
  };
  Keystamp_RDN& w_;
  QList<Entry> done_;
  bool committed_ = false;
};

// Every ticked row secures the file it shows: a ticked row without a file
// (or without its output name), AVB without a row or without a key, or rows
// without a key package refuse the run before anything is done. False after
// the box.
bool TickedRows(Keystamp_RDN& w, const QString& title, QList<Row>* rows) {
  for (Row row : kRows) {
    const RowInfo r = Info(w, row);
    if (!r.check->isChecked()) continue;
    if (r.input->isEmpty()) {
      seams::Critical(
          &w, title,
          Keystamp_RDN::tr("No %1 file chosen: choose one or untick its row!").arg(RowName(row)));
      return false;
    }
    rows->append(row);
  }
  // AVB re-signs the folder of the secured files: with no row ticked it
  // would re-sign the plain files there, and they would pass for secured.
  if (rows->isEmpty() && w.ui.Checkbox_AVB->isChecked()) {
    seams::Critical(&w, title,
                    Keystamp_RDN::tr("No partition ticked: tick the rows to secure or untick AVB!"));
    return false;
  }
  if (w.ui.Checkbox_AVB->isChecked() && w.m_strPartitionAvbKeyPath.isEmpty()) {
    seams::Critical(&w, title, Keystamp_RDN::tr("No AVB key chosen: choose one or untick AVB!"));
    return false;
  }
  if (!rows->isEmpty() && Inputs(w).userKey.isEmpty()) {
    seams::Critical(&w, title, Keystamp_RDN::tr("No user key file chosen!"));
    return false;
  }
  // A row that was unticked when the key package was chosen has no output
  // name yet.
  for (Row row : *rows) {
    if (Info(w, row).output->isEmpty()) {
      seams::Critical(
          &w, title,
          Keystamp_RDN::tr("No output name for the %1 file: choose the user key file again!")
              .arg(RowName(row)));
      return false;
    }
  }
  return true;
}

// A file that already is a secured kernel or binary, of any key package,
// would be secured once more: a device takes the outer layer off and finds
// no image. The engine knows a secured bootloader by its encrypted header
// whichever package made it; a kernel and a device tree are told here by
// their layout. False after the box naming the file.
bool IsSecuredInput(Row row, const QString& input) {
  switch (row) {
    case Row::kBootloader:
      return false;
    case Row::kKernel:
    case Row::kRecovery:
      return wf::IsSecuredKernelImage(input);
    case Row::kDtb:
      break;
  }
  return wf::IsSecuredBinary(input);
}

bool RefuseSecuredInputs(Keystamp_RDN& w, const QList<Row>& rows) {
  for (Row row : rows) {
    const QString& input = *Info(w, row).input;
    if (!IsSecuredInput(row, input)) continue;
    const QString text =
        Keystamp_RDN::tr("%1 already is a secured image: choose the plain file!").arg(input);
    keys::AppendRedLog(&w, text);
    seams::Critical(&w, Keystamp_RDN::tr(StepOf(row).title), text);
    return false;
  }
  return true;
}

// The AVB script re-signs one folder. Every folder of a secured file is
// probed, so files of a folder under AVB are never secured beside files of
// another folder, whatever the order they were chosen in. *pbAvb: the
// folder is to be re-signed. False after a failure it reported.
bool ProbeRowFolders(Keystamp_RDN& w, wf::PageHost& host, const QList<Row>& rows,
                     const QString& title, bool* pbAvb) {
  QStringList folders;
  for (Row row : rows) {
    const QString dir = wf::AbsoluteDir(*Info(w, row).input);
    if (!folders.contains(dir)) folders.append(dir);
  }
  if (folders.isEmpty()) folders.append(w.m_strPartitionDir);
  for (const QString& folder : folders) {
    switch (wf::ProbeAvb(host, QStringLiteral("ota"), folder)) {
      case wf::AvbProbe::kFooters:
        *pbAvb = true;
        break;
      case wf::AvbProbe::kNoFooters:
        break;
      case wf::AvbProbe::kFailed:
        return false;
    }
    if (*pbAvb && folders.size() > 1) {
      seams::Critical(
          &w, title,
          Keystamp_RDN::tr("AVB re-signs one folder: choose all partition files from one folder!"));
      return false;
    }
  }
  if (*pbAvb) w.m_strPartitionDir = folders.first();
  return true;
}

// One row's engine step, its earlier outputs set aside first, and the check
// of what it wrote.
bool SecureRow(Keystamp_RDN& w, wf::PageHost& host, RunFiles& files, Row row) {
  const PartitionPageInputs& p = Inputs(w);
  const RowInfo r = Info(w, row);
  const RowStep step = StepOf(row);
  const QString stepTitle = Keystamp_RDN::tr(step.title);
  for (const QString& out : RowOutputs(w, row)) {
    if (!files.Reserve(out)) {
      w.AppendLog(out);
      seams::Critical(&w, stepTitle,
                      Keystamp_RDN::tr("Failed! Cannot set the earlier output aside!"));
      return false;
    }
  }
  if (!RunEngine(w, host, QLatin1String(step.word), *r.input, *r.output, stepTitle)) return false;
  if (row != Row::kBootloader)
    return CheckResult(host, *r.output, Keystamp_RDN::tr(step.label), stepTitle,
                       Keystamp_RDN::tr("Failed!"));
  return CheckResult(host, p.bootloaderEnc, Keystamp_RDN::tr(step.label), stepTitle,
                     Keystamp_RDN::tr("Failed! Encrypted bootloader not exit!")) &&
         CheckResult(host, p.bl2Enc, Keystamp_RDN::tr("Bl2:"), stepTitle,
                     Keystamp_RDN::tr("Failed! Encrypted bl2 not exit!")) &&
         CheckResult(host, p.tplEnc, Keystamp_RDN::tr("Tpl:"), stepTitle,
                     Keystamp_RDN::tr("Failed! Encrypted tpl not exit!")) &&
         CheckResult(host, p.sdBinEnc, Keystamp_RDN::tr("SDbin:"), stepTitle,
                     Keystamp_RDN::tr("Failed! Encrypted sd.bin not exit!"));
}

// Under AVB the secured files take the originals' places and the script
// re-signs their folder.
bool ResignRows(Keystamp_RDN& w, wf::PageHost& host, RunFiles& files, const QList<Row>& rows) {
  for (Row row : rows) {
    const RowInfo r = Info(w, row);
    if (!wf::IsFile(*r.input)) continue;
    if (!files.Replace(*r.output, *r.input, row == Row::kDtb)) return false;
  }
  return wf::ResignAvb(host, QStringLiteral("ota"), w.m_strPartitionDir,
                       w.m_strPartitionAvbKeyPath);
}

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
                       tr("Quarvel image Avb key file (*.pem)"), tr("Input avb File")))
    m_strPartitionAvbKeyPath.clear();  // a refused path is no key either
  ui.inPartition_AVBKeyPath->setText(m_strPartitionAvbKeyPath);
}

void Keystamp_RDN::InputPartitionUserKeyPath() {
  PartitionPageInputs& p = Inputs(*this);
  const bool bOk = ChooseInputFile(p.userKey, tr("Input User Key File"),
                                   tr("Quarvel burnning image signature key file (*.sig)"),
                                   tr("Input User Key File"));
  if (!bOk || p.userKey.isEmpty()) {
    // No key package: the page shows none and no output names, and Encrypt
    // refuses to run without one.
    p.userKey.clear();
    ui.inPartitionKeyPath->clear();
    for (Row row : kRows) DeriveRow(*this, row);
    Publish(*this);
    return;
  }
  m_strPartitionKeyDir = wf::AbsoluteDir(p.userKey);
  m_strSecureBootSetPath = m_strPartitionKeyDir + QStringLiteral("/SECURE_BOOT_SET");
  SetTimeStamp(wf::TimeStampNow());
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
  const QString title = tr("Encrpting partitions");
  QList<Row> rows;
  if (!TickedRows(*this, title, &rows) || !RefuseSecuredInputs(*this, rows)) return;

  wf::StepContext ctx(this, title);
  wf::WindowHost host(*this, ctx);
  bool bAvb = false;
  if (ui.Checkbox_AVB->isChecked() && !ProbeRowFolders(*this, host, rows, title, &bAvb)) return;

  RunFiles files(*this);
  for (Row row : rows) {
    if (!SecureRow(*this, host, files, row)) return;
  }
  if (bAvb && !ResignRows(*this, host, files, rows)) return;

  files.Commit();
  seams::Information(this, tr("Encrypt"), tr("Success!"));
}
