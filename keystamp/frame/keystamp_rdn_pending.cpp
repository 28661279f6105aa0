// Workflow slots whose pages this build does not carry yet. Each only logs
// that its workflow is not available; a page's implementation replaces its
// group here.
#include "keystamp_rdn.h"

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
