// Result codes of bootsig and bootsig3 beyond those of the steps they run
// (the package check, the split, the part signers and encryptions, and the
// reassembly return their own).
#pragma once

enum : int {
  kBootSigScratchFailed = 198,  // the scratch folder or a part file cannot be written
  kBootSigFewArguments = 250,
  kBootSigIllegalFile = 251,
  kBootSigNoInput = 252,
  kBootSigNoPackage = 253,
  kBootSigInputUnreadable = 254,
  kBootSigOutputIsInput = 255,  // the output would replace the input or the package
};
