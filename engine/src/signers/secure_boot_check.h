// sigchk: the host-side check of a secured bootloader image against its
// protected efuse pattern. Both levels share the front:
//   - the pattern is unprotected in memory (no plain copy on disk); its AES
//     key (offset 32) and root-key hash (offset 320) are what efsgen wrote;
//   - the BL2 area (64 KiB, one AES-256-CBC chain, zero IV) starts with the
//     keymax, whose root matrix must hash to the pattern's root-key hash;
//   - the chain of "@QVL" blocks from offset 16: the keymax's block signed by
//     a root key, the BL2's block by a user key; a block with only a digest
//     where a signature is due is refused.
// Level "v3", the form this engine writes:
//   - the FipHeader (decrypted with the pattern's AES key) signed by the
//     BL2's signer, its signature in the last key-length bytes;
//   - each BL31 to BL33 area decrypted with its key block's AES key, its
//     BL3x header signed by the key block's key and its payload digest; the
//     BL30 area is not checked (it says so): the device reads it on from
//     the AES chain of a BL3x header the image does not carry;
//   - each DDR firmware payload against its descriptor's digest, decrypted
//     with the pattern's AES key (zero IV), or as stored when it was
//     assembled without encryption;
//   - the UpgradeSignature at the image's end, undone with the BL2 signer's
//     key (the package's user key): zero bytes, the digest of everything
//     before it, the pattern's root-key hash and AES key.
// At both levels a key matrix names a signer by the v3 hash (SHA-256 of
// its whole MinRsaKey); the v2 level also takes the v2 hash (SHA-256 of
// the modulus words followed by the exponent), which older matrices hold.
// Any other level, the v2 form (fip_header_v2.h): the header and each part
// are EncryptedPayloads whose ControlBlock the signer transformed with its
// private key; the check undoes it piece by piece with the public key (the
// BL2 signer's for the header, the entry's key block's for a part), wants a
// valid block (a block that already is one is an unprotected part) and the
// payload digest, and takes the AES layer off the header.
// Every offset, length and key size read from the image is bounded first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fip_header_v2.h"
#include "key_matrix.h"
#include "min_rsa.h"
#include "result_codes.h"

// The KeyMatrix structure test; 0 or -1.
int qvl_rd_verify_key_matrix(const uint8_t matrix[kKeyMatrixSize]);

// Verifies the chain of signed blocks in `area` (`size` bytes) from `at`:
// without a matrix the first block is the keymax, whose payload's root
// matrix must list its signer and whose user matrix then vouches for the
// next block; with one the block's signer must be in it. `v2_hash` lets a
// matrix entry name a key by its v2 hash too. `entry` is set as the device
// computes it; `signer` gets the last block's key.
int qvl_sig_check_buffer_fix_x(const uint8_t* area, size_t size, size_t at, const KeyMatrix* matrix, bool v2_hash,
                               uint32_t* entry, MinRsaKey* signer);

// The v2 check of one EncryptedPayload area of `size` bytes, in place: the
// header (index -1, with the BL2 signer's key; its AES layer is taken off
// when the block says it is encrypted, leaving the FipHeaderV2 at the
// start) or part entry `index` (0 to 9, with the key `header` names for it).
// Prints the block verdict.
int qvl_sig_check_buffer(uint8_t* area, size_t size, int index, const MinRsaKey& bl2_signer,
                         const FipHeaderV2* header);

// The whole check of the files at one level; prints every verdict. 0 when
// it passes.
int qvl_secure_boot(const std::string& efuse, const std::string& uboot);
int qvl_secure_boot_v3(const std::string& efuse, const std::string& uboot);
