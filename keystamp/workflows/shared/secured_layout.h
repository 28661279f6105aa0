// Tells from its bytes alone whether a file already is one of the engine's
// secured outputs, whichever key package made it: no key is needed, so a
// partition secured with another package is known as well as one of the
// package chosen now.
#pragma once

#include <QString>

namespace wf {

// A boot image whose header page carries "QVLSECU!" where its form puts
// the secure area: at 1024, or at 2048 for header version 1.
bool IsSecuredKernelImage(const QString& path);

// A secured binary: the 32-byte key hash, the protected payload (its
// transformed control block and the encrypted data, in 512-byte steps) and
// the 512-byte upgrade trailer, optionally followed by the AVB footer the
// AVB script gives a re-signed partition. Everything after the key hash is
// cipher text or RSA output, so its bytes are spread evenly over all 256
// values; a plain device tree is not, nor is a compressed one with its
// header.
bool IsSecuredBinary(const QString& path);

}  // namespace wf
