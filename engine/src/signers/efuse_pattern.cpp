/*
 * Builds the plain EfusePattern from key fields and configuration bits, and converts it to and
 * from its protected form. Protection seals the pattern as an EncryptedPayload under a fresh key,
 * edits the ControlBlock and applies the RSA private transform to the block. Unprotection reverses
 * those steps and verifies the digest before decrypting. The file functions read exact-size
 * inputs, load the protection key and write through temporary outputs that are renamed into place.
 * Buffers holding plain pattern bytes or payload key material are zeroized by guard objects on the
 * way out.
 */
#include "efuse_pattern.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <cstring>
#include <vector>

#include "efuse_protection_key.h"
#include "encrypted_payload.h"
#include "file_helpers.h"
#include "file_io.h"
#include "output_files.h"
#include "rsa_engine.h"
#include "rsa_record.h"
#include "strong_random.h"

namespace {

// One group of configuration bits: byte is counted from kEfuseConfigOffset, and mask holds the
// bits ORed into that byte.
struct ConfigBits {
  size_t byte;  // from the start of the configuration bits
  uint8_t mask;
};

// Set in every pattern: bits 0 and 2, 40 to 42, 148 and 149.
constexpr ConfigBits kAlways[] = {{0, 0x05}, {5, 0x07}, {18, 0x30}};
// With an AES key: bits 1 and 3, 130 and 131.
constexpr ConfigBits kWithAes[] = {{0, 0x0A}, {16, 0x0C}};
// With the m4 package: bits 4, 5, 133, 150 and 151.
constexpr ConfigBits kWithM4[] = {{0, 0x30}, {16, 0x20}, {18, 0xC0}};

// ORs each group into the pattern. Example: {5, 0x07} touches byte 160 + 5 = 165, which holds
// efuse bits 40 to 42 (5 * 8 + 0..2). Because the bits are ORed, repeated or overlapping groups
// set nothing extra.
template <size_t N>
void set_bits(uint8_t* pattern, const ConfigBits (&bits)[N]) {
  for (const ConfigBits& b : bits) pattern[kEfuseConfigOffset + b.byte] |= b.mask;
}

// Wipes a buffer holding key material on every way out.
struct WipeOnExit {
  // p and n must describe a buffer that outlives the guard. Declaring the guard after its buffer
  // makes it run before the buffer goes away.
  void* p;
  size_t n;
  ~WipeOnExit() { mbedtls_platform_zeroize(p, n); }
};
// Zeroes the vector's contents at scope end, at whatever size the vector has reached by then,
// including empty.
struct WipeVector {
  std::vector<uint8_t>* v;
  ~WipeVector() { mbedtls_platform_zeroize(v->data(), v->size()); }
};

}  // namespace

// Starts from all zeros, so every unset field is zero. The AES key and its bits come together,
// while the root hash adds no bits. The m4 fields are written only when both m4 pointers are set,
// and only the first kEfuseM4AesKeyBytes (16) of the m4 AES key are copied.
void qvl_efuse_pattern_build(const EfuseSources& src, uint8_t pattern[kEfusePatternSize]) {
  std::memset(pattern, 0, kEfusePatternSize);
  set_bits(pattern, kAlways);
  if (src.aes_key) {
    std::memcpy(pattern + kEfuseAesKeyOffset, src.aes_key, kAesKeySize);
    set_bits(pattern, kWithAes);
  }
  if (src.root_hash) std::memcpy(pattern + kEfuseRootHashOffset, src.root_hash, 32);
  if (src.m4_aes_key && src.m4_root_hash) {
    std::memcpy(pattern + kEfuseM4AesKeyOffset, src.m4_aes_key, kEfuseM4AesKeyBytes);
    std::memcpy(pattern + kEfuseM4RootHashOffset, src.m4_root_hash, 32);
    set_bits(pattern, kWithM4);
  }
}

// First draws a random key, IV and 4 extra bytes, then seals the pattern as a payload without
// image info. It checks that the result is one block plus 512 bytes and that the block is valid.
// It then puts the 4 bytes at block offset 8 and clears block bytes 256 to 335. The RSA transform
// covers only the block's kControlBlockSize bytes, not the encrypted pattern.
int qvl_efuse_protect(mbedtls_rsa_context* ctx, const uint8_t plain[kEfusePatternSize],
                      uint8_t out[kEncryptedEfusePatternSize]) {
  // The first kAesKeyIvSize bytes are the payload key and IV; the last 4 are later placed in the
  // block.
  uint8_t fresh[kAesKeyIvSize + 4];
  WipeOnExit wipe_fresh{fresh, sizeof fresh};
  if (qvl_strong_random("qvl_efuse_protect", fresh, sizeof fresh) != 0) return kEfuseRandomFailed;
  std::vector<uint8_t> sealed;
  int rc = qvl_payload_seal(plain, kEfusePatternSize, fresh, nullptr, &sealed);
  // The guard is set up after the call, so it wipes whatever the seal left in the vector on every
  // return below.
  WipeVector wipe_sealed{&sealed};
  if (rc != 0 || sealed.size() != kEncryptedEfusePatternSize || qvl_ctrl_blk_check(sealed.data()) != 0)
    return kEfuseSealFailed;
  // These edits follow the check of the sealed block. qvl_efuse_unprotect runs its own check on
  // the edited block after the public transform.
  std::memcpy(sealed.data() + kEfuseRsaRandomOffset, fresh + kAesKeyIvSize, 4);
  std::memset(sealed.data() + kEfuseClearedFrom, 0, kEfuseClearedTo - kEfuseClearedFrom);
  // true selects the direction that qvl_efuse_unprotect reverses with false.
  if (qvl_rsa_record_transform(ctx, sealed.data(), kControlBlockSize, true) != 0) return kEfuseTransformFailed;
  // out is written only on success, so a failed call leaves the caller's buffer unchanged.
  std::memcpy(out, sealed.data(), kEncryptedEfusePatternSize);
  return 0;
}

int qvl_efuse_unprotect(mbedtls_rsa_context* ctx, const uint8_t protected_form[kEncryptedEfusePatternSize],
                        uint8_t plain[kEfusePatternSize]) {
  // Works on a copy so the caller's bytes stay as given. The copy is wiped because, after the
  // transform, it holds the payload key.
  std::vector<uint8_t> data(protected_form, protected_form + kEncryptedEfusePatternSize);
  WipeVector wipe_data{&data};
  // A piece not below the modulus cannot have been made with this key.
  if (qvl_rsa_record_transform(ctx, data.data(), kControlBlockSize, false) != 0) return kEfuseNotProtected;
  if (qvl_ctrl_blk_check(data.data()) != 0) return kEfuseNotProtected;
  // The block's digest covers the encrypted pattern: a damaged file must not
  // unprotect to a wrong pattern.
  ControlBlock cb;
  // cb is copied only to read its digest. It also holds the AES key, so it is zeroized on both
  // paths.
  std::memcpy(&cb, data.data(), sizeof cb);
  uint8_t digest[32];
  if (mbedtls_sha256_ret(data.data() + kControlBlockSize, kEfusePatternSize, digest, 0) != 0 ||
      std::memcmp(digest, cb.digest, sizeof digest) != 0) {
    mbedtls_platform_zeroize(&cb, sizeof cb);
    return kEfuseNotProtected;
  }
  mbedtls_platform_zeroize(&cb, sizeof cb);
  std::vector<uint8_t> opened;
  // Any failure of the open, or a plain length other than 512, reports kEfuseNotProtected like the
  // earlier checks.
  int rc = qvl_payload_open(data.data(), data.size(), &opened, nullptr);
  WipeVector wipe_opened{&opened};
  if (rc != 0 || opened.size() != kEfusePatternSize) return kEfuseNotProtected;
  std::memcpy(plain, opened.data(), kEfusePatternSize);
  return 0;
}

int qvl_efuse_write(const std::string& path, const uint8_t* data, size_t n, bool secret) {
  qvl::OutputFile out;
  if (!qvl::open_output(&out, path, secret)) return kEfuseWriteFailed;
  if (fwrite(data, 1, n, out.file()) != n) return kEfuseWriteFailed;
  return qvl::commit_output(&out) ? 0 : kEfuseWriteFailed;
}

namespace {

// Reads a whole input that must be exactly `size` bytes long.
int read_exact(const std::string& path, size_t size, std::vector<uint8_t>* data) {
  // Testing existence first separates a missing input from an unreadable one.
  if (!qvl_path_exists(path)) return kEfuseNoInput;
  if (!qvl::read_whole_file(path, data, size)) return kEfuseReadFailed;
  return data->size() == size ? 0 : kEfuseBadSize;
}

}  // namespace

int qvl_efuse_encrypt(const std::string& input, const std::string& output, const std::string& round_trip) {
  // The name clash is checked before anything is read or loaded.
  if (qvl::output_names_input({output, round_trip}, {input})) return kEfuseOutputIsInput;
  std::vector<uint8_t> plain;
  int rc = read_exact(input, kEfusePatternSize, &plain);
  WipeVector wipe_plain{&plain};
  if (rc != 0) return rc;
  qvl::RsaContext key;
  rc = qvl_rd_load_key_internal(&key.ctx);
  if (rc != 0) return rc;
  uint8_t protected_form[kEncryptedEfusePatternSize];
  rc = qvl_efuse_protect(&key.ctx, plain.data(), protected_form);
  if (rc != 0) return rc;
  // Without a round_trip name, only the protected file is written.
  if (round_trip.empty()) return qvl_efuse_write(output, protected_form, sizeof protected_form, true);
  // The round trip: the protected form opened again, both files written
  // before either takes its name.
  uint8_t back[kEfusePatternSize];
  WipeOnExit wipe_back{back, sizeof back};
  // Opens the new protected form with the same key, so a form that unprotect rejects fails here,
  // before any file is opened.
  rc = qvl_efuse_unprotect(&key.ctx, protected_form, back);
  if (rc != 0) return rc;
  qvl::OutputFile out, dec;
  // Both outputs are fully written before commit_outputs renames them as a group; any failure
  // returns with neither renamed.
  if (!qvl::open_output(&out, output, true) || !qvl::open_output(&dec, round_trip, true) ||
      fwrite(protected_form, 1, sizeof protected_form, out.file()) != sizeof protected_form ||
      fwrite(back, 1, sizeof back, dec.file()) != sizeof back || !qvl::commit_outputs({&out, &dec}))
    return kEfuseWriteFailed;
  return 0;
}

int qvl_efuse_decrypt(const std::string& input, const std::string& output) {
  // Example: input "a.efuse" with no output gives "a.efuse.dec".
  const std::string out_path = output.empty() ? input + ".dec" : output;
  if (qvl::output_names_input({out_path}, {input})) return kEfuseOutputIsInput;
  std::vector<uint8_t> data;
  // The input must be exactly 1024 bytes.
  int rc = read_exact(input, kEncryptedEfusePatternSize, &data);
  if (rc != 0) return rc;
  qvl::RsaContext key;
  rc = qvl_rd_load_key_internal(&key.ctx);
  if (rc != 0) return rc;
  uint8_t plain[kEfusePatternSize];
  WipeOnExit wipe_plain{plain, sizeof plain};
  rc = qvl_efuse_unprotect(&key.ctx, data.data(), plain);
  if (rc != 0) return rc;
  return qvl_efuse_write(out_path, plain, sizeof plain, true);
}
