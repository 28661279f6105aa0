#include "partition_page.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "avb_probe.h"
#include "engine_step.h"
#include "page_host.h"
#include "run_outputs.h"
#include "secured_layout.h"
#include "workflow_support.h"

namespace wf {

namespace {

using Row = PartitionPage::Row;

constexpr Row kRows[] = {Row::kBootloader, Row::kKernel, Row::kRecovery, Row::kDtb};

// The row as the refusal boxes name it.
QString RowName(Row row) {
  switch (row) {
    case Row::kBootloader:
      return PartitionPage::tr("bootloader");
    case Row::kKernel:
      return PartitionPage::tr("kernel");
    case Row::kRecovery:
      return PartitionPage::tr("recovery");
    case Row::kDtb:
      break;
  }
  return PartitionPage::tr("DTB");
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

void FollowCheckBox(QWidget* button, int nState) {
  if (nState == Qt::Checked) button->setEnabled(true);
  if (nState == Qt::Unchecked) button->setEnabled(false);
}

// A file that already is a secured kernel or binary, of any key package,
// would be secured once more: a device takes the outer layer off and finds
// no image. The engine knows a secured bootloader by its encrypted header
// whichever package made it; a kernel and a device tree are told here by
// their layout.
bool IsSecuredInput(Row row, const QString& input) {
  switch (row) {
    case Row::kBootloader:
      return false;
    case Row::kKernel:
    case Row::kRecovery:
      return IsSecuredKernelImage(input);
    case Row::kDtb:
      break;
  }
  return IsSecuredBinary(input);
}

}  // namespace

PartitionPage::PartitionPage(PageHost& host, const Widgets& ui) : host_(host), ui_(ui) {}

PartitionPage::RowInfo PartitionPage::Info(Row row) {
  switch (row) {
    case Row::kBootloader:
      return {&s_.bootloader, &s_.bootloaderEnc, ui_.ubootCheck, ui_.inUboot, ui_.outUboot};
    case Row::kKernel:
      return {&s_.kernel, &s_.kernelEnc, ui_.kernelCheck, ui_.inKernel, ui_.outKernel};
    case Row::kRecovery:
      return {&s_.recovery, &s_.recoveryEnc, ui_.recoveryCheck, ui_.inRecovery, ui_.outRecovery};
    case Row::kDtb:
      break;
  }
  return {&s_.dtb, &s_.dtbEnc, ui_.dtbCheck, ui_.inDtb, ui_.outDtb};
}

// Every file a row's engine step writes: its output, for the bootloader
// also the three companions.
QStringList PartitionPage::RowOutputs(Row row) {
  if (row == Row::kBootloader) return {s_.bootloaderEnc, s_.bl2Enc, s_.tplEnc, s_.sdBinEnc};
  return {*Info(row).output};
}

// The row's output "<input>.<time stamp>.encrypt", shown beside it, and for
// the bootloader its companions' names; without a key package or an input
// the row has no output (never one derived from an earlier choice).
void PartitionPage::DeriveRow(Row row) {
  const RowInfo r = Info(row);
  const bool bDerive = !s_.userKey.isEmpty() && !r.input->isEmpty();
  *r.output = bDerive ? *r.input + QLatin1Char('.') + host_.TimeStamp() + QStringLiteral(".encrypt")
                      : QString();
  r.outEdit->setText(*r.output);
  if (row == Row::kBootloader) {
    const auto companion = [&](const char* suffix) {
      return bDerive ? s_.bootloaderEnc + QLatin1String(suffix) : QString();
    };
    s_.bl2Enc = companion(".usb.bl2");
    s_.tplEnc = companion(".usb.tpl");
    s_.sdBinEnc = companion(".sd.bin");
    s_.efuse = companion(".efuse");
  }
}

// Cancel or a refused path leaves the row without a file: it then shows and
// derives nothing, so that Encrypt never runs on a file the row does not
// show.
void PartitionPage::ClearRow(Row row) {
  const RowInfo r = Info(row);
  r.input->clear();
  r.inEdit->clear();
  DeriveRow(row);
}

void PartitionPage::ChooseRow(Row row, const QString& title, const QString& filter) {
  const RowInfo r = Info(row);
  if (!host_.ChooseFile(*r.input, title, filter, title) || r.input->isEmpty()) {
    ClearRow(row);
    return;
  }
  r.inEdit->setText(*r.input);
  s_.partitionDir = AbsoluteDir(*r.input);
  DeriveRow(row);
}

// Every ticked row secures the file it shows: a ticked row without a file
// (or without its output name), AVB without a row or without a key, or rows
// without a key package refuse the run before anything is done. False after
// the box.
bool PartitionPage::TickedRows(const QString& title, QList<Row>* rows) {
  for (Row row : kRows) {
    const RowInfo r = Info(row);
    if (!r.check->isChecked()) continue;
    if (r.input->isEmpty()) {
      host_.Critical(title,
                     tr("No %1 file chosen: choose one or untick its row!").arg(RowName(row)));
      return false;
    }
    rows->append(row);
  }
  // AVB re-signs the folder of the secured files: with no row ticked it
  // would re-sign the plain files there, and they would pass for secured.
  if (rows->isEmpty() && ui_.avbCheck->isChecked()) {
    host_.Critical(title, tr("No partition ticked: tick the rows to secure or untick AVB!"));
    return false;
  }
  if (ui_.avbCheck->isChecked() && s_.avbKey.isEmpty()) {
    host_.Critical(title, tr("No AVB key chosen: choose one or untick AVB!"));
    return false;
  }
  if (!rows->isEmpty() && s_.userKey.isEmpty()) {
    host_.Critical(title, tr("No user key file chosen!"));
    return false;
  }
  // A row that was unticked when the key package was chosen has no output
  // name yet.
  for (Row row : *rows) {
    if (Info(row).output->isEmpty()) {
      host_.Critical(
          title,
          tr("No output name for the %1 file: choose the user key file again!").arg(RowName(row)));
      return false;
    }
  }
  return true;
}

// False after the box naming the first ticked file that is secured already.
bool PartitionPage::RefuseSecuredInputs(const QList<Row>& rows) {
  for (Row row : rows) {
    const QString& input = *Info(row).input;
    if (!IsSecuredInput(row, input)) continue;
    const QString text = tr("%1 already is a secured image: choose the plain file!").arg(input);
    host_.LogRed(text);
    host_.Critical(tr(StepOf(row).title), text);
    return false;
  }
  return true;
}

// The AVB script re-signs one folder. Every folder of a secured file is
// probed, so files of a folder under AVB are never secured beside files of
// another folder, whatever the order they were chosen in. *pbAvb: the
// folder is to be re-signed. False after a failure it reported.
bool PartitionPage::ProbeRowFolders(StepSession& steps, const QList<Row>& rows,
                                    const QString& title, bool* pbAvb) {
  QStringList folders;
  for (Row row : rows) {
    const QString dir = AbsoluteDir(*Info(row).input);
    if (!folders.contains(dir)) folders.append(dir);
  }
  if (folders.isEmpty()) folders.append(s_.partitionDir);
  for (const QString& folder : folders) {
    switch (ProbeAvb(host_, steps, QStringLiteral("ota"), folder)) {
      case AvbProbe::kFooters:
        *pbAvb = true;
        break;
      case AvbProbe::kNoFooters:
        break;
      case AvbProbe::kFailed:
        return false;
    }
    if (*pbAvb && folders.size() > 1) {
      host_.Critical(title,
                     tr("AVB re-signs one folder: choose all partition files from one folder!"));
      return false;
    }
  }
  if (*pbAvb) s_.partitionDir = folders.first();
  return true;
}

// One row's engine step, its earlier outputs set aside first, and the check
// of what it wrote. The page's engine steps all fail with "Failed! "; only
// the bootloader takes "--aeskey enable".
bool PartitionPage::SecureRow(StepSession& steps, RunOutputs& outputs, Row row) {
  const RowInfo r = Info(row);
  const RowStep step = StepOf(row);
  const QString stepTitle = tr(step.title);
  for (const QString& out : RowOutputs(row)) {
    if (!outputs.Reserve(out)) {
      host_.Log(out);
      host_.Critical(stepTitle, tr("Failed! Cannot set the earlier output aside!"));
      return false;
    }
  }
  const bool bBootloader = row == Row::kBootloader;
  if (!RunEngine(host_, steps, s_.userKey, QLatin1String(step.word), *r.input, *r.output,
                 bBootloader, QString(), stepTitle, tr("Failed! ")))
    return false;
  if (!bBootloader) return CheckResult(host_, *r.output, tr(step.label), stepTitle, tr("Failed!"));
  return CheckResult(host_, s_.bootloaderEnc, tr(step.label), stepTitle,
                     tr("Failed! Encrypted bootloader not exit!")) &&
         CheckResult(host_, s_.bl2Enc, tr("Bl2:"), stepTitle,
                     tr("Failed! Encrypted bl2 not exit!")) &&
         CheckResult(host_, s_.tplEnc, tr("Tpl:"), stepTitle,
                     tr("Failed! Encrypted tpl not exit!")) &&
         CheckResult(host_, s_.sdBinEnc, tr("SDbin:"), stepTitle,
                     tr("Failed! Encrypted sd.bin not exit!"));
}

// Under AVB the secured files take the originals' places and the script
// re-signs their folder.
bool PartitionPage::ResignRows(StepSession& steps, RunOutputs& outputs, const QList<Row>& rows) {
  for (Row row : rows) {
    const RowInfo r = Info(row);
    if (!IsFile(*r.input)) continue;
    const bool bDtb = row == Row::kDtb;
    switch (outputs.ReplaceOriginal(*r.output, *r.input)) {
      case RunOutputs::Replaced::kDone:
        continue;
      case RunOutputs::Replaced::kNotSetAside:
        host_.Critical(bDtb ? tr("Remove origin DTB ") : tr("Remove origin files"), tr("Failed!"));
        return false;
      case RunOutputs::Replaced::kNotRenamed:
        host_.Critical(bDtb ? tr("Rename encrypt Dtb") : tr("Rename encrypt files"), tr("Failed!"));
        return false;
    }
  }
  return ResignAvb(host_, steps, QStringLiteral("ota"), s_.partitionDir, s_.avbKey);
}

void PartitionPage::UbootStateChanged(int nState) { FollowCheckBox(ui_.inUbootBtn, nState); }
void PartitionPage::KernelStateChanged(int nState) { FollowCheckBox(ui_.inKernelBtn, nState); }
void PartitionPage::RecoveryStateChanged(int nState) { FollowCheckBox(ui_.inRecoveryBtn, nState); }
void PartitionPage::DtbStateChanged(int nState) { FollowCheckBox(ui_.inDtbBtn, nState); }
void PartitionPage::AvbStateChanged(int nState) { FollowCheckBox(ui_.avbKeyBtn, nState); }

void PartitionPage::InputUboot() {
  ChooseRow(Row::kBootloader, tr("Input bootloader File"), tr("Quarvel bootloader file (*.*)"));
}
void PartitionPage::InputKernel() {
  ChooseRow(Row::kKernel, tr("Input kernel File"), tr("Kernel file (*.*)"));
}
void PartitionPage::InputRecovery() {
  ChooseRow(Row::kRecovery, tr("Input Recovery File"), tr("Recovery file (*.*)"));
}
void PartitionPage::InputDtb() { ChooseRow(Row::kDtb, tr("Input DTB File"), tr("DTB file (*.*)")); }

void PartitionPage::InputAvbKey() {
  if (!host_.ChooseFile(s_.avbKey, tr("Input avb key File"),
                        tr("Quarvel image Avb key file (*.pem)"), tr("Input avb File")))
    s_.avbKey.clear();  // a refused path is no key either
  ui_.avbKey->setText(s_.avbKey);
}

void PartitionPage::InputUserKey() {
  const bool bOk = host_.ChooseFile(s_.userKey, tr("Input User Key File"),
                                    tr("Quarvel burnning image signature key file (*.sig)"),
                                    tr("Input User Key File"));
  if (!bOk || s_.userKey.isEmpty()) {
    // No key package: the page shows none and no output names, and Encrypt
    // refuses to run without one.
    s_.userKey.clear();
    ui_.inKey->clear();
    for (Row row : kRows) DeriveRow(row);
    return;
  }
  s_.keyDir = AbsoluteDir(s_.userKey);
  s_.secureBootSetPath = s_.keyDir + QStringLiteral("/SECURE_BOOT_SET");
  host_.SetTimeStamp(TimeStampNow());
  for (Row row : kRows) {
    if (Info(row).check->isChecked()) DeriveRow(row);
  }
  ui_.inKey->setText(s_.userKey);
  if (!s_.bootloader.isEmpty() || !s_.kernel.isEmpty() || !s_.recovery.isEmpty() ||
      !s_.dtb.isEmpty())
    ui_.encryptBtn->setEnabled(true);
}

// A failed run leaves every folder as it found it; a successful one drops
// what it set aside.
void PartitionPage::Encrypt() {
  const QString title = tr("Encrpting partitions");
  QList<Row> rows;
  if (!TickedRows(title, &rows) || !RefuseSecuredInputs(rows)) return;

  const std::unique_ptr<StepSession> steps = host_.OpenSession(title);
  bool bAvb = false;
  if (ui_.avbCheck->isChecked() && !ProbeRowFolders(*steps, rows, title, &bAvb)) return;

  RunOutputs outputs(host_, host_.TimeStamp());
  for (Row row : rows) {
    if (!SecureRow(*steps, outputs, row)) return;
  }
  if (bAvb && !ResignRows(*steps, outputs, rows)) return;

  if (!outputs.Commit()) return;
  host_.Information(tr("Encrypt"), tr("Success!"));
}

}  // namespace wf
