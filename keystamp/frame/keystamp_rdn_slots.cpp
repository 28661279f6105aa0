// The window's slots and shared steps, each handed over to the page it
// belongs to or to the steps of tool_step.h.
#include <QApplication>

#include "bind_page.h"
#include "efuse_step.h"
#include "entire_page.h"
#include "key_page.h"
#include "keystamp_rdn.h"
#include "onestep_page.h"
#include "partition_page.h"
#include "qbriothreadbase.h"
#include "qqvlwaiting.h"
#include "sign_page.h"
#include "step_texts.h"
#include "verity_page.h"
#include "window_text.h"

void Keystamp_RDN::ExcProc(QProcess* proc, QString program, QStringList arglist, int& nExitCode) {
  nExitCode = RunProcessJob(proc, program, arglist);
}

// Works like the program form, but RunCommandJob gets the whole command line as one string instead
// of a program and an argument list.
void Keystamp_RDN::ExcProc(QProcess* proc, QString cmd, int& nExitCode) {
  nExitCode = RunCommandJob(proc, cmd);
}

int Keystamp_RDN::ExcToolWithWaiting(QProcess* proc, QQvlWaiting* waiting, const QString& program,
                                     const QStringList& args, const QString& logLine,
                                     QProcess::ProcessChannel channel, const QString& failTitle,
                                     const QString& failText, const QList<int>& acceptedCodes,
                                     bool bLogExitCode) {
  // The step gets only the host's frame. With the header's defaults, acceptedCodes is empty and
  // bLogExitCode is true.
  return steps::ToolWithWaiting(m_host->Frame(), proc, waiting, program, args, logLine, channel,
                                failTitle, failText, acceptedCodes, bLogExitCode);
}

int Keystamp_RDN::ExcJavaWithWaiting(QProcess* proc, QQvlWaiting* waiting, const QString& jarPath,
                                     const QStringList& args, const QString& failTitle,
                                     const QString& failText) {
  // The Java step takes the jar path and its arguments; it has no accepted-codes list or exit-code
  // switch to pass on.
  return steps::JavaWithWaiting(m_host->Frame(), proc, waiting, jarPath, args, failTitle, failText);
}

bool Keystamp_RDN::ExcCmdInDirWithWaiting(const QString& cmd, const QString& program,
                                          const QStringList& args, const QString& title,
                                          const QString& workDir) {
  // All four command overloads end here. For example, ExcCmdWithWaiting(program, args, title)
  // builds the shown line and calls the cmd form, which calls this with a null working folder.
  return steps::CommandWithWaiting(m_host->Frame(), cmd, program, args, title, workDir);
}

bool Keystamp_RDN::ExcCmdWithWaiting(const QString& cmd, const QString& program,
                                     const QStringList& args, const QString& title) {
  // Passing a null QString as workDir makes this the in-folder form with no folder of its own.
  return ExcCmdInDirWithWaiting(cmd, program, args, title, QString());
}

bool Keystamp_RDN::ExcCmdWithWaiting(const QString& program, const QStringList& args,
                                     const QString& title) {
  // The shown line is built only for the log; program and args still reach the step as they are,
  // never joined.
  return ExcCmdWithWaiting(steptext::ShownCommandLine(program, args), program, args, title);
}

bool Keystamp_RDN::ExcCmdInDirWithWaiting(const QString& program, const QStringList& args,
                                          const QString& title, const QString& workDir) {
  return ExcCmdInDirWithWaiting(steptext::ShownCommandLine(program, args), program, args, title,
                                workDir);
}

bool Keystamp_RDN::ChooseInputFile(QString& member, const QString& caption, const QString& filter,
                                   const QString& refuseTitle) {
  // member is a reference, so the host can write the chosen path straight into the page's field;
  // the bool is the host's answer.
  return m_host->ChooseFile(member, caption, filter, refuseTitle);
}

// Being static, it has no window of its own to parent the dialog on, and
// QApplication::activeWindow() is null when no window of the application is active.
void Keystamp_RDN::RemoveDirTree(const QString& path) {
  // A work folder may hold gigabytes of unpacked partitions: it goes on a
  // runner's thread under a waiting dialog, over the window the operator
  // works in.
  RemoveTreeWithWaiting(QApplication::activeWindow(), path,
                        ks::WindowText::tr("...Please Wait..."));
}

bool Keystamp_RDN::BuildEfusePattern(QString userKey, QString outFile) {
  // The efuse step gets the host, not the window, so it reaches the form only through the host.
  return wf::BuildEfusePattern(*m_host, userKey, outFile);
}

// Entire page
void Keystamp_RDN::InputImagePath() { m_entire->InputImage(); }
// Every slot below is a one-line hand-over; the window keeps none of a page's state between calls.
void Keystamp_RDN::InputUserKeyPath() { m_entire->InputUserKey(); }
void Keystamp_RDN::InputPemPath() { m_entire->InputPem(); }
void Keystamp_RDN::InputPk8Path() { m_entire->InputPk8(); }
void Keystamp_RDN::ChangeOutputPath() { m_entire->ChangeOutput(); }
void Keystamp_RDN::EntireEncrypt() { m_entire->Encrypt(); }
// The only slot here that returns a value: it passes on the page's Unpack result.
bool Keystamp_RDN::EntireUnpack() { return m_entire->Unpack(); }
void Keystamp_RDN::Checked_Dtb() { m_entire->CheckedDtb(); }
void Keystamp_RDN::HandleAvbKeyPath() { m_entire->InputAvbKey(); }

// Partition page
void Keystamp_RDN::PartitionEncrypt() { m_partition->Encrypt(); }
// The check state arrives as an int and reaches the page unchanged, as in the other state slots.
void Keystamp_RDN::PartitionUbootStateChanged(int nState) {
  m_partition->UbootStateChanged(nState);
}
void Keystamp_RDN::PartitionKernelStateChanged(int nState) {
  m_partition->KernelStateChanged(nState);
}
void Keystamp_RDN::PartitionRecoveryStateChanged(int nState) {
  m_partition->RecoveryStateChanged(nState);
}
void Keystamp_RDN::PartitionDTBStateChanged(int nState) { m_partition->DtbStateChanged(nState); }
void Keystamp_RDN::InputPartitionUbootPath() { m_partition->InputUboot(); }
void Keystamp_RDN::InputPartitionKernelPath() { m_partition->InputKernel(); }
void Keystamp_RDN::InputPartitionRecoveryPath() { m_partition->InputRecovery(); }
void Keystamp_RDN::InputPartitionUserKeyPath() { m_partition->InputUserKey(); }
void Keystamp_RDN::InputPartitionDTBPath() { m_partition->InputDtb(); }
void Keystamp_RDN::PartitionAvbStateChanged(int nState) { m_partition->AvbStateChanged(nState); }
void Keystamp_RDN::InputPartitionAvbPath() { m_partition->InputAvbKey(); }

// Key page
void Keystamp_RDN::RSAStrengthSetting(bool) { m_key->StrengthSetting(); }
// Both Key page slots drop the checked flag, because the page's setting methods take no argument.
void Keystamp_RDN::RSAExponetSettting(bool) { m_key->ExponentSetting(); }
void Keystamp_RDN::GenerateKey() { m_key->Generate(); }

// Sign page
void Keystamp_RDN::InputRKey1() { m_sign->InputRKey1(); }
void Keystamp_RDN::InputRKey2() { m_sign->InputRKey2(); }
void Keystamp_RDN::InputRKey3() { m_sign->InputRKey3(); }
void Keystamp_RDN::InputRKey4() { m_sign->InputRKey4(); }
void Keystamp_RDN::InputSKey() { m_sign->InputSKey(); }
void Keystamp_RDN::InputUKey() { m_sign->InputUKey(); }
void Keystamp_RDN::SignKey() { m_sign->Sign(); }

// Bind page
void Keystamp_RDN::InputAesKey() { m_bind->InputAesKey(); }
void Keystamp_RDN::InputUserKey() { m_bind->InputUserKey(); }
void Keystamp_RDN::InputSignedKey() { m_bind->InputSignedKey(); }
void Keystamp_RDN::BindKey() { m_bind->Bind(); }

// OneStepGenKey page
void Keystamp_RDN::oneStepGenerateQvlKey() { m_oneStep->Generate(); }

// Dm-verity_4.4 page
void Keystamp_RDN::InputPemKey() { m_verity44->InputVerityKey(); }
void Keystamp_RDN::InputVerityPackage() { m_verity44->InputPackage(); }
// The sign PEM and PK8 slots open the page's OTA certificate and OTA key inputs.
void Keystamp_RDN::InputSignPemKey() { m_verity44->InputOtaCertificate(); }
void Keystamp_RDN::InputSignPk8Key() { m_verity44->InputOtaKey(); }
void Keystamp_RDN::VerityEncrypt() { m_verity44->Encrypt(); }

// Dm-verity_5.1/6.0 page
void Keystamp_RDN::InputPem51Key() { m_verity51->InputVerityKey(); }
// Both verity pages use the same VerityPage class, so the 4.4 and 5.1 slots differ only in the
// page object they call.
void Keystamp_RDN::InputVerity51Package() { m_verity51->InputPackage(); }
void Keystamp_RDN::InputSignPem51Key() { m_verity51->InputOtaCertificate(); }
void Keystamp_RDN::InputSignPk851Key() { m_verity51->InputOtaKey(); }
void Keystamp_RDN::Verity51Encrypt() { m_verity51->Encrypt(); }
