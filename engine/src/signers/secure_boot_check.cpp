#include "secure_boot_check.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bl3x_package.h"
#include "control_block.h"
#include "efuse_pattern.h"
#include "efuse_protection_key.h"
#include "encrypted_payload.h"
#include "fip_header.h"
#include "file_io.h"
#include "key_blob.h"
#include "le_bytes.h"
#include "log.h"
#include "rsa_engine.h"
#include "signed_block.h"
#include "upgrade_signature.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where a full-key KeyEntry keeps the offset of its key data.
constexpr size_t kKeyEntryDataOffset = offsetof(KeyEntry, full.data_offset);

// A MinRsaKey copied out of the image (never used in place: the image gives
// no alignment), its length bounded to the three key sizes and its modulus
// filling that length (top bit set): the verifier's last step subtracts the
// modulus until the result is below it, which a short modulus would make
// endless.
bool read_key(const uint8_t* p, MinRsaKey* key) {
  std::memcpy(key, p, sizeof *key);
  return (key->len == 32 || key->len == 64 || key->len == 128) && (key->n[key->len - 1] >> 31) != 0;
}

int verify(const MinRsaKey& key, const uint8_t* sig, const uint8_t digest[32]) {
  uint32_t scratch[min_rsa_scratch_words(128)];
  return rsa_verify(&key, sig, digest, scratch);
}

void key_hash(const MinRsaKey& key, uint8_t out[32]) {
  mbedtls_sha256_ret(reinterpret_cast<const uint8_t*>(&key), sizeof key, out, 0);
}

// The v2 hash of older key matrices: the modulus words (len of them)
// followed by the exponent word.
void key_hash_v2(const MinRsaKey& key, uint8_t out[32]) {
  mbedtls_sha256_context sha;
  mbedtls_sha256_init(&sha);
  mbedtls_sha256_starts_ret(&sha, 0);
  mbedtls_sha256_update_ret(&sha, reinterpret_cast<const uint8_t*>(key.n), key.len * 4);
  mbedtls_sha256_update_ret(&sha, reinterpret_cast<const uint8_t*>(&key.e), sizeof key.e);
  mbedtls_sha256_finish_ret(&sha, out);
  mbedtls_sha256_free(&sha);
}

// True when the matrix names the key by its v3 hash, or (`v2_hash`) by its
// v2 hash.
bool listed(const KeyMatrix& m, const MinRsaKey& key, bool v2_hash) {
  uint8_t hash[32];
  key_hash(key, hash);
  if (qvl_key_match_check(&m, hash) == 0) return true;
  if (!v2_hash) return false;
  key_hash_v2(key, hash);
  return qvl_key_match_check(&m, hash) == 0;
}

// The signed header of a BL3x area (plain): signature in the last L bytes
// of its 512-byte area over bytes 16 up to it, then the payload digest.
int check_bl3x_area(const uint8_t* area, size_t size, const MinRsaKey& key) {
  if (size < kBl3xHeaderSize) return kChkPartNoHeader;
  const size_t l = key.len * 4;
  uint8_t digest[32];
  mbedtls_sha256_ret(area + kBl3xSignedFrom, kBl3xHeaderSize - l - kBl3xSignedFrom, digest, 0);
  if (verify(key, area + kBl3xHeaderSize - l, digest) != 1) return kChkPartSignature;
  constexpr size_t kPayloadSizeAt = offsetof(Bl3xHeader, payload_size);
  uint64_t payload = qvl::get_le32(area + kPayloadSizeAt) |
                     static_cast<uint64_t>(qvl::get_le32(area + kPayloadSizeAt + 4)) << 32;
  if (payload > size - kBl3xHeaderSize) return kChkPartDigest;
  mbedtls_sha256_ret(area + kBl3xHeaderSize, static_cast<size_t>(payload), digest, 0);
  return std::memcmp(digest, area + offsetof(Bl3xHeader, payload_digest), 32) == 0 ? 0 : kChkPartDigest;
}

// Part i of the header; its area must end by `content` (the trailer's start).
int check_part(const Bytes& image, size_t content, const FipHeader& h, size_t i) {
  const FipTocEntry& e = h.parts[i];
  const size_t room = content - kFipHeaderOffset;
  if (e.offset < kFipHeaderSize || e.offset > room || e.size > room - e.offset || e.size % 16 != 0)
    return kChkPartPlace;
  MinRsaKey key;
  if (!read_key(h.key_blocks[i].min_rsa_key, &key)) return kChkBadKeyLength;
  if (i == 0) {
    // The BL30 area carries no BL3x header: the device takes BL30's own
    // signed block from it, continuing the AES chain of the header that
    // the assembly leaves out, so it cannot be checked here.
    std::printf("qvl log : BL30 area has no BL3x header; not checked on the host\n");
    return 0;
  }
  Bytes area(image.begin() + kFipHeaderOffset + e.offset, image.begin() + kFipHeaderOffset + e.offset + e.size);
  uint8_t key_iv[kAesKeyIvSize];
  std::memcpy(key_iv, h.key_blocks[i].aes_key, kAesKeyIvSize);  // AES key followed by its IV
  int rc = qvl_aes_cbc_buffer(area.data(), area.size(), key_iv, 0) == 0 ? 0 : kChkDecryptFailed;
  mbedtls_platform_zeroize(key_iv, sizeof key_iv);
  if (rc == 0) rc = check_bl3x_area(area.data(), area.size(), key);
  std::printf("qvl log : R-%u check %s!\n", key.len * 32, rc == 0 ? "pass" : "fail");
  return rc;
}

// Each DDR firmware payload the header lists (every "@DFM" descriptor, as
// the signer encrypts them) against its descriptor's digest of the plain
// payload: decrypted with the pattern's AES key and a zero IV, as bootsig
// stores it, or as stored, as bootmk3 assembles it.
int check_ddr(const Bytes& image, size_t content, const FipHeader& h, const uint8_t key_iv[kAesKeyIvSize]) {
  if (std::memcmp(h.ddr_magic, kDdrMagic, sizeof kDdrMagic) != 0) return 0;
  int rc = 0;
  for (size_t i = 0; i < kFipDdrSlots; ++i) {
    const DdrDescriptor& d = h.ddr[i];
    if (std::memcmp(d.magic, kDdrMagic, sizeof kDdrMagic) != 0) continue;
    std::printf("DDR%zu qvl log : digest check ", i);
    const size_t room = content - kFipHeaderOffset;
    int ddr_rc = 0;
    const char* form = "";
    if (d.payload_offset < kFipHeaderSize || d.payload_offset > room || d.payload_size > room - d.payload_offset ||
        d.payload_size % 16 != 0) {
      ddr_rc = kChkDdrPlace;
    } else {
      const auto at = image.begin() + static_cast<std::ptrdiff_t>(kFipHeaderOffset + d.payload_offset);
      Bytes payload(at, at + d.payload_size);
      uint8_t digest[32];
      mbedtls_sha256_ret(payload.data(), payload.size(), digest, 0);
      if (std::memcmp(digest, d.digest, sizeof digest) == 0) {
        form = " (not encrypted)";
      } else if (qvl_aes_cbc_buffer(payload.data(), payload.size(), key_iv, 0) != 0) {
        ddr_rc = kChkDecryptFailed;
      } else {
        mbedtls_sha256_ret(payload.data(), payload.size(), digest, 0);
        if (std::memcmp(digest, d.digest, sizeof digest) != 0) ddr_rc = kChkDdrDigest;
      }
      mbedtls_platform_zeroize(payload.data(), payload.size());
    }
    std::printf("%s%s!\n", ddr_rc == 0 ? "pass" : "fail", form);
    if (rc == 0) rc = ddr_rc;
  }
  return rc;
}

const char* part_name(const uint8_t uuid[16]) {
  const FipPartKind* kind = qvl_fip_part_by_word(qvl_fip_uuid_word(uuid));
  return kind ? kind->label : "BL00 ";
}

struct Pattern {
  uint8_t plain[kEfusePatternSize] = {};
  ~Pattern() { mbedtls_platform_zeroize(plain, sizeof plain); }
};

int unprotect(const std::string& path, Pattern* p) {
  Bytes data;
  if (!qvl::read_whole_file(path, &data, kEncryptedEfusePatternSize)) return kChkPatternUnreadable;
  if (data.size() != kEncryptedEfusePatternSize) return kChkPatternBad;
  qvl::RsaContext key;
  if (int rc = qvl_rd_load_key_internal(&key.ctx)) {
    qvl_efuse_key_report(rc);
    return rc;
  }
  return qvl_efuse_unprotect(&key.ctx, data.data(), p->plain) == 0 ? 0 : kChkPatternBad;
}

}  // namespace

int qvl_rd_verify_key_matrix(const uint8_t matrix[kKeyMatrixSize]) {
  uint8_t keymax[kKeymaxSize] = {}, hash[32];
  std::memcpy(keymax + kKeymaxRootOffset, matrix, kKeyMatrixSize);
  return qvl_load_sha2_from_keymax(keymax, hash, true) == 0 ? 0 : -1;
}

int qvl_sig_check_buffer_fix_x(const uint8_t* area, size_t size, size_t at, const KeyMatrix* matrix, bool v2_hash,
                               uint32_t* entry, MinRsaKey* signer) {
  if (at > size || size - at < kKeyAreaOffset) return kChkBlockShort;
  const uint8_t* b = area + at;
  SignedBlockHeader h;
  std::memcpy(&h, b, sizeof h);
  if (std::memcmp(h.magic, kSignedBlockMagic, sizeof kSignedBlockMagic) != 0) return kChkBadMagic;
  if (h.fixed10 != 1) return kChkBadFixed10;
  if (h.fixed11 != 1) return kChkBadFixed11;
  if (h.header_size != kSignedHeaderSize) return kChkBadHeaderSize;
  if (h.signature_offset != kSignatureAreaOffset) return kChkBadSignatureOffset;
  if (h.signature_type == kSignatureTypeDigest) {
    std::printf("qvl log : block at 0x%zx carries a digest only where a signature is due\n", at);
    return kChkDigestOnly;
  }
  if (h.signature_type > 3 || (h.signature_size != 128 && h.signature_size != 256 && h.signature_size != 512))
    return kChkBadSignatureType;
  const size_t total = h.total_size;
  if (total < kKeyAreaOffset || total > size - at) return kChkBadBlockSize;
  if (h.hashed_offset > total || h.hashed_length > total - h.hashed_offset) return kChkBadHashedSpan;
  if (h.key_offset > total || total - h.key_offset < kKeyEntrySize) return kChkBadKeyPlace;
  const size_t key_at = qvl::get_le16(b + h.key_offset + kKeyEntryDataOffset);
  if (key_at > total || total - key_at < sizeof(MinRsaKey)) return kChkBadKeyPlace;
  MinRsaKey key;
  if (!read_key(b + key_at, &key)) return kChkBadKeyLength;

  uint8_t digest[32];
  mbedtls_sha256_context sha;
  mbedtls_sha256_init(&sha);
  mbedtls_sha256_starts_ret(&sha, 0);
  mbedtls_sha256_update_ret(&sha, b, kSignedHeaderSize);
  mbedtls_sha256_update_ret(&sha, b + h.hashed_offset, h.hashed_length);
  mbedtls_sha256_finish_ret(&sha, digest);
  mbedtls_sha256_free(&sha);
  if (verify(key, b + kSignatureAreaOffset, digest) != 1) {
    qvl_fail_text("qvl log : sig check failed...\n");
    return kChkSignature;
  }
  *signer = key;
  if (matrix) {
    if (!listed(*matrix, key, v2_hash)) return kChkKeyNotInMatrix;
    *entry += h.payload_offset;
    return 0;
  }
  // The keymax: its payload is the root matrix, then the user matrix.
  if (h.payload_offset > total || total - h.payload_offset < kKeyMatrixPairSize) return kChkRootMatrix;
  const uint8_t* root = b + h.payload_offset;
  if (qvl_rd_verify_key_matrix(root) != 0) {
    qvl_fail_text("qvl log: check keymax of root key fail!\n");
    return kChkRootMatrix;
  }
  KeyMatrix root_m, user_m;
  std::memcpy(&root_m, root, sizeof root_m);
  std::memcpy(&user_m, root + kKeyMatrixSize, sizeof user_m);
  if (!listed(root_m, key, v2_hash)) {
    uint8_t hash[32];
    key_hash(key, hash);
    qvl_fail_text("qvl log: PUK is not a valid root key!\nqvl log : keymax...\n");
    qvl_u8_printf(root, kKeyMatrixSize);
    std::printf("qvl log : PUK...\n");
    qvl_u8_printf(hash, sizeof hash);
    std::printf("qvl log : \n");
    return kChkNotRootKey;
  }
  *entry = static_cast<uint32_t>(total);
  return qvl_sig_check_buffer_fix_x(area, size, at + total, &user_m, v2_hash, entry, signer);
}

namespace {

// What both levels go on from once the BL2 area has passed: the image with
// that area decrypted, the pattern's AES key (zero IV) and the BL2 signer.
// The BL2 area as stored (encrypted) is kept for the UpgradeSignature's
// digest, which covers the image as it is on the device.
struct CheckedImage {
  Bytes image;
  Bytes stored_bl2;
  uint8_t key_iv[kAesKeyIvSize] = {};
  uint8_t root_hash[32] = {};
  MinRsaKey bl2_signer{};
  ~CheckedImage() { mbedtls_platform_zeroize(key_iv, sizeof key_iv); }
};

int check_bl2_area(const std::string& efuse, const std::string& uboot, bool v2_hash, CheckedImage* c) {
  Pattern pattern;
  if (int rc = unprotect(efuse, &pattern)) return rc;
  std::memcpy(c->key_iv, pattern.plain + kEfuseAesKeyOffset, kAesKeySize);
  std::memcpy(c->root_hash, pattern.plain + kEfuseRootHashOffset, sizeof c->root_hash);
  if (!qvl::read_whole_file(uboot, &c->image)) return kChkImageUnreadable;
  if (c->image.size() < kFipHeaderOffset + kFipHeaderSize) return kChkImageShort;
  c->stored_bl2.assign(c->image.begin(), c->image.begin() + kBl2AreaSize);

  if (qvl_aes_cbc_buffer(c->image.data(), kBl2AreaSize, c->key_iv, 0) != 0) return kChkDecryptFailed;
  uint8_t root_hash[32];
  if (qvl_load_sha2_from_keymax(c->image.data(), root_hash, true) != 0 ||
      std::memcmp(root_hash, c->root_hash, 32) != 0) {
    std::printf("qvl log : root key hash of the image differs from the efuse pattern\n");
    return kChkRootHashMismatch;
  }
  uint32_t entry = 1;
  int rc = qvl_sig_check_buffer_fix_x(c->image.data(), kBl2AreaSize, kSignedPrefixSize, nullptr, v2_hash, &entry,
                                      &c->bl2_signer);
  std::printf("qvl log : BL2 check=%d entry=0x%x\n", rc, entry);
  return rc;
}

// The UpgradeSignature in the last 512 bytes, undone piece by piece with
// the BL2 signer's key: the package's user key made it.
int check_trailer(const CheckedImage& c, size_t content) {
  uint8_t plain[kUpgradeSignatureSize];
  std::memcpy(plain, c.image.data() + content, sizeof plain);
  uint32_t scratch[min_rsa_scratch_words(128)];
  for (size_t at = 0; at < sizeof plain; at += c.bl2_signer.len * 4) mod_pow_F4(&c.bl2_signer, plain + at, scratch);
  // Its digest covers the image as stored: the BL2 area still encrypted.
  uint8_t digest[32];
  mbedtls_sha256_context sha;
  mbedtls_sha256_init(&sha);
  mbedtls_sha256_starts_ret(&sha, 0);
  mbedtls_sha256_update_ret(&sha, c.stored_bl2.data(), c.stored_bl2.size());
  mbedtls_sha256_update_ret(&sha, c.image.data() + kBl2AreaSize, content - kBl2AreaSize);
  mbedtls_sha256_finish_ret(&sha, digest);
  mbedtls_sha256_free(&sha);
  const UpgradeMismatch m = qvl_upgrade_record_compare(plain, digest, c.root_hash, c.key_iv);
  mbedtls_platform_zeroize(plain, sizeof plain);
  std::printf("UPG ");
  if (m == UpgradeMismatch::kNone) {
    std::printf("qvl log : upgrade signature check pass!\n");
    return 0;
  }
  std::fputs(qvl_upgrade_mismatch_line(m), stdout);
  switch (m) {
    case UpgradeMismatch::kControl: return kChkTrailerControl;
    case UpgradeMismatch::kContent: return kChkTrailerContent;
    case UpgradeMismatch::kRootKey: return kChkTrailerRootKey;
    default: return kChkTrailerAesKey;
  }
}

// The key that vouches for a v2 area: the BL2 signer's for the header, else
// the first key block carrying the entry's key hash.
int v2_key(int index, const MinRsaKey& bl2_signer, const FipHeaderV2* header, MinRsaKey* key) {
  if (index == -1) return read_key(reinterpret_cast<const uint8_t*>(&bl2_signer), key) ? 0 : kChkBadKeyLength;
  if (header && index >= 0 && static_cast<size_t>(index) < kFipV2Parts) {
    for (const FipV2KeyBlock& b : header->key_blocks) {
      if (std::memcmp(b.key_hash, header->key_hashes[index], 32) != 0) continue;
      return read_key(b.min_rsa_key, key) ? 0 : kChkBadKeyLength;
    }
  }
  std::printf("qvl log : no key block carries the key hash of entry %d\n", index);
  return kChkV2NoKey;
}

int check_v2_part(const Bytes& image, const FipHeaderV2& h, size_t i, const MinRsaKey& bl2_signer) {
  const FipTocEntry& e = h.parts[i];
  // Entry offsets count from 16 KiB before the header: the area starts at
  // header + offset - 0x4000, so an offset below 0x4000 lies in front of it.
  const uint64_t room = image.size() - kFipHeaderOffset + kFipV2OffsetBase;
  if (e.offset < kFipV2OffsetBase || e.offset > room || e.size > room - e.offset) return kChkPartPlace;
  const size_t at = kFipHeaderOffset + static_cast<size_t>(e.offset - kFipV2OffsetBase);
  Bytes area(image.begin() + at, image.begin() + at + static_cast<size_t>(e.size));
  return qvl_sig_check_buffer(area.data(), area.size(), static_cast<int>(i), bl2_signer, &h);
}

}  // namespace

int qvl_sig_check_buffer(uint8_t* area, size_t size, int index, const MinRsaKey& bl2_signer,
                         const FipHeaderV2* header) {
  MinRsaKey key;
  if (int rc = v2_key(index, bl2_signer, header, &key)) return rc;
  if (size < kControlBlockSize) return kChkV2Lengths;
  if (qvl_ctrl_blk_check(area) == 0) {
    std::printf("qvl log : control block is not transformed: unprotected part\n");
    return kChkV2Plain;
  }
  uint32_t scratch[min_rsa_scratch_words(128)];
  for (size_t at = 0; at < kControlBlockSize; at += key.len * 4) mod_pow_F4(&key, area + at, scratch);
  const int block_rc = qvl_ctrl_blk_check(area);
  std::printf("qvl log : R%u", key.len * 32);
  if (block_rc != 0) {
    std::printf(" check fail with ERR = %d\n", block_rc);
    return kChkV2ControlBlock;
  }
  std::printf(" check pass!\n");

  ControlBlock cb;
  std::memcpy(&cb, area, sizeof cb);
  const size_t l = cb.payload_length;
  int rc = 0;
  if (l < kControlBlockSize || l > size - kControlBlockSize || cb.hashed_length > l) {
    rc = kChkV2Lengths;
  } else {
    // The payload's first 512 bytes stand behind it: put them back in front
    // of the rest, where the block was, and fill their old place.
    std::memcpy(area, area + l, kControlBlockSize);
    std::memset(area + l, 0xAA, kControlBlockSize);
    uint8_t digest[32];
    mbedtls_sha256_ret(area, cb.hashed_length, digest, 0);
    if (std::memcmp(digest, cb.digest, sizeof digest) != 0) {
      std::printf("qvl log : digest check fail!\n");
      rc = kChkV2Digest;
    }
  }
  if (rc == 0 && index == -1) {
    if (l < sizeof(FipHeaderV2)) {
      rc = kChkV2HeaderShort;
    } else if (cb.encrypted != 0) {
      if (cb.encrypted_length > l || cb.encrypted_length % 16 != 0) {
        rc = kChkV2Lengths;
      } else {
        uint8_t key_iv[kAesKeyIvSize];
        std::memcpy(key_iv, cb.aes_key, kAesKeySize);
        std::memcpy(key_iv + kAesKeySize, cb.iv, kAesIvSize);
        if (qvl_aes_cbc_buffer(area, cb.encrypted_length, key_iv, 0) != 0) rc = kChkDecryptFailed;
        mbedtls_platform_zeroize(key_iv, sizeof key_iv);
      }
    }
  }
  mbedtls_platform_zeroize(&cb, sizeof cb);
  return rc;
}

int qvl_secure_boot(const std::string& efuse, const std::string& uboot) {
  CheckedImage c;
  if (int rc = check_bl2_area(efuse, uboot, true, &c)) return rc;
  std::printf("\nFIP HDR ");
  Bytes area(c.image.begin() + kFipHeaderOffset, c.image.begin() + kFipHeaderOffset + kFipHeaderSize);
  int rc = qvl_sig_check_buffer(area.data(), area.size(), -1, c.bl2_signer, nullptr);
  if (rc != 0) return rc;
  FipHeaderV2 h;
  std::memcpy(&h, area.data(), sizeof h);
  // Every present part is checked; the first failure is the result.
  for (size_t i = 0; i < kFipV2Parts; ++i) {
    if (h.parts[i].size == 0) continue;
    std::printf("%s", part_name(h.parts[i].uuid));
    int part_rc = check_v2_part(c.image, h, i, c.bl2_signer);
    if (rc == 0) rc = part_rc;
  }
  return rc;
}

int qvl_secure_boot_v3(const std::string& efuse, const std::string& uboot) {
  CheckedImage c;
  if (int rc = check_bl2_area(efuse, uboot, false, &c)) return rc;
  // The UpgradeSignature closes the image: the areas lie before it.
  if (c.image.size() < kFipHeaderOffset + kFipHeaderSize + kUpgradeSignatureSize) return kChkImageShort;
  const size_t content = c.image.size() - kUpgradeSignatureSize;
  std::printf("\nFIP HDR ");
  FipHeader h;
  std::memcpy(&h, c.image.data() + kFipHeaderOffset, sizeof h);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&h);
  int rc = qvl_aes_cbc_buffer(bytes, sizeof h, c.key_iv, 0) == 0 ? 0 : kChkDecryptFailed;
  const size_t l = c.bl2_signer.len * 4;
  uint8_t digest[32];
  mbedtls_sha256_ret(bytes + kFipDigestStart, kFipHeaderSize - l - kFipDigestStart, digest, 0);
  if (rc == 0 && verify(c.bl2_signer, bytes + kFipHeaderSize - l, digest) != 1) rc = kChkHeaderSignature;
  std::printf("qvl log : R-%u check %s!\n", c.bl2_signer.len * 32, rc == 0 ? "pass" : "fail");
  if (rc != 0) {
    mbedtls_platform_zeroize(&h, sizeof h);
    return rc;
  }
  // Every present part, DDR payload and the trailer are checked; the first
  // failure is the result.
  for (size_t i = 0; i < kFipParts; ++i) {
    if (h.parts[i].size == 0) continue;
    std::printf("%s", part_name(h.parts[i].uuid));
    int part_rc = check_part(c.image, content, h, i);
    if (rc == 0) rc = part_rc;
  }
  const int ddr_rc = check_ddr(c.image, content, h, c.key_iv);
  if (rc == 0) rc = ddr_rc;
  const int trailer_rc = check_trailer(c, content);
  if (rc == 0) rc = trailer_rc;
  mbedtls_platform_zeroize(&h, sizeof h);
  return rc;
}
