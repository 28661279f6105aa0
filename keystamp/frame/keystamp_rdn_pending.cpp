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

// Dm-verity_4.4 page
void Keystamp_RDN::InputPemKey() { LogNotAvailable("InputPemKey"); }
void Keystamp_RDN::InputVerityPackage() { LogNotAvailable("InputVerityPackage"); }
void Keystamp_RDN::InputSignPemKey() { LogNotAvailable("InputSignPemKey"); }
void Keystamp_RDN::InputSignPk8Key() { LogNotAvailable("InputSignPk8Key"); }
void Keystamp_RDN::VerityEncrypt() { LogNotAvailable("VerityEncrypt"); }

// Dm-verity_5.1/6.0 page
void Keystamp_RDN::InputPem51Key() { LogNotAvailable("InputPem51Key"); }
void Keystamp_RDN::InputVerity51Package() { LogNotAvailable("InputVerity51Package"); }
void Keystamp_RDN::InputSignPem51Key() { LogNotAvailable("InputSignPem51Key"); }
void Keystamp_RDN::InputSignPk851Key() { LogNotAvailable("InputSignPk851Key"); }
void Keystamp_RDN::Verity51Encrypt() { LogNotAvailable("Verity51Encrypt"); }
