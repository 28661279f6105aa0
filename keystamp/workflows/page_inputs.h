// Each page's own state: what it chose and what it derived from that. The
// window holds one of each, made by the page on first use, and knows nothing
// of their members; the page's phases take the struct.
#pragma once

#include <memory>

#include <QString>

class Keystamp_RDN;

// What the Partition page itself chose and derived. The path members of the
// main window are shared with the whole-image page, which re-points them into
// its work folder; the Partition page keeps its own copy here and puts it
// back into the shared members when it runs, so neither page acts on the
// other's inputs.
struct PartitionPageInputs {
  QString userKey;
  QString bootloader, bootloaderEnc, bl2Enc, tplEnc, sdBinEnc, efuse;
  QString kernel, kernelEnc;
  QString recovery, recoveryEnc;
  QString dtb, dtbEnc;
};

// The Bind page: the three keys chosen and the key package Bind writes.
struct BindPageState {
  QString userKey;
  QString aesKey;
  QString signedKey;
  QString boundKey;
};

// The Sign page: the four root public keys, the root private key that signs,
// the user public key, and the keymax Sign writes.
struct SignPageState {
  QString rKey1, rKey2, rKey3, rKey4;
  QString sKey;
  QString uKey;
  QString signedKey;
};

// The Key page: the folder and files of the set the next Generate writes,
// and the length and exponent the generator is given.
struct KeyPageState {
  QString folder;
  QString ned, nxd, nex, txt, aes;
  QString keyLen, keyExp;
};

namespace wf {

// The state a window holds for a page, made on first use.
template <class State>
State& MadeOnFirstUse(std::shared_ptr<State>& held) {
  if (!held) held = std::make_shared<State>();
  return *held;
}

KeyPageState& KeyState(Keystamp_RDN& w);
BindPageState& BindState(Keystamp_RDN& w);
SignPageState& SignState(Keystamp_RDN& w);

}  // namespace wf
