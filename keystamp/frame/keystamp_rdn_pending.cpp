// Workflow slots whose pages this build does not carry yet. Each only logs
// that its workflow is not available; a page's implementation replaces its
// group here.
#include "keystamp_rdn.h"

// Entire page (whole-image unpack and encryption)
void Keystamp_RDN::InputImagePath() { LogNotAvailable("InputImagePath"); }
void Keystamp_RDN::InputUserKeyPath() { LogNotAvailable("InputUserKeyPath"); }
void Keystamp_RDN::InputPemPath() { LogNotAvailable("InputPemPath"); }
void Keystamp_RDN::InputPk8Path() { LogNotAvailable("InputPk8Path"); }
void Keystamp_RDN::ChangeOutputPath() { LogNotAvailable("ChangeOutputPath"); }
void Keystamp_RDN::EntireEncrypt() { LogNotAvailable("EntireEncrypt"); }
bool Keystamp_RDN::EntireUnpack() {
  LogNotAvailable("EntireUnpack");
  return false;
}
void Keystamp_RDN::Checked_Dtb() { LogNotAvailable("Checked_Dtb"); }
void Keystamp_RDN::HandleAvbKeyPath() { LogNotAvailable("HandleAvbKeyPath"); }

// Partition page
void Keystamp_RDN::PartitionEncrypt() { LogNotAvailable("PartitionEncrypt"); }
void Keystamp_RDN::PartitionUbootStateChanged(int) { LogNotAvailable("PartitionUbootStateChanged"); }
void Keystamp_RDN::PartitionKernelStateChanged(int) { LogNotAvailable("PartitionKernelStateChanged"); }
void Keystamp_RDN::PartitionRecoveryStateChanged(int) { LogNotAvailable("PartitionRecoveryStateChanged"); }
void Keystamp_RDN::PartitionDTBStateChanged(int) { LogNotAvailable("PartitionDTBStateChanged"); }
void Keystamp_RDN::InputPartitionUbootPath() { LogNotAvailable("InputPartitionUbootPath"); }
void Keystamp_RDN::InputPartitionKernelPath() { LogNotAvailable("InputPartitionKernelPath"); }
void Keystamp_RDN::InputPartitionRecoveryPath() { LogNotAvailable("InputPartitionRecoveryPath"); }
void Keystamp_RDN::InputPartitionUserKeyPath() { LogNotAvailable("InputPartitionUserKeyPath"); }
void Keystamp_RDN::InputPartitionDTBPath() { LogNotAvailable("InputPartitionDTBPath"); }
void Keystamp_RDN::PartitionAvbStateChanged(int) { LogNotAvailable("PartitionAvbStateChanged"); }
void Keystamp_RDN::InputPartitionAvbPath() { LogNotAvailable("InputPartitionAvbPath"); }

// Key page
void Keystamp_RDN::RSAStrengthSetting(bool) { LogNotAvailable("RSAStrengthSetting"); }
void Keystamp_RDN::RSAExponetSettting(bool) { LogNotAvailable("RSAExponetSettting"); }
void Keystamp_RDN::GenerateKey() { LogNotAvailable("GenerateKey"); }

// Sign page
void Keystamp_RDN::InputRKey1() { LogNotAvailable("InputRKey1"); }
void Keystamp_RDN::InputRKey2() { LogNotAvailable("InputRKey2"); }
void Keystamp_RDN::InputRKey3() { LogNotAvailable("InputRKey3"); }
void Keystamp_RDN::InputRKey4() { LogNotAvailable("InputRKey4"); }
void Keystamp_RDN::InputSKey() { LogNotAvailable("InputSKey"); }
void Keystamp_RDN::InputUKey() { LogNotAvailable("InputUKey"); }
void Keystamp_RDN::SignKey() { LogNotAvailable("SignKey"); }

// Bind page and the efuse step
void Keystamp_RDN::InputAesKey() { LogNotAvailable("InputAesKey"); }
void Keystamp_RDN::InputUserKey() { LogNotAvailable("InputUserKey"); }
void Keystamp_RDN::InputSignedKey() { LogNotAvailable("InputSignedKey"); }
void Keystamp_RDN::BindKey() { LogNotAvailable("BindKey"); }
bool Keystamp_RDN::BuildEfusePattern(QString, QString) {
  LogNotAvailable("BuildEfusePattern");
  return false;
}

// OneStepGenKey page
void Keystamp_RDN::oneStepGenerateQvlKey() { LogNotAvailable("oneStepGenerateQvlKey"); }
