/*
 * Encrypts a copy of a BL2, BL30 or BL40 file with a package AES key. encrypt_copy resolves the
 * key, vets the size and the output name, and copies the whole input into a pending output. It
 * then rewinds that output to offset 0, hands it to a per-part callback and commits the result.
 * The key sits in a KeyIv that is zeroed on every return path.
 */
#include "span_encryption.h"

#include <mbedtls/platform_util.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "file_io.h"
#include "control_block.h"
#include "file_helpers.h"
#include "output_files.h"
#include "signer_common.h"

namespace {

struct KeyIv {
  // The key takes the first 32 bytes; the rest is never written, so it stays zero and serves as
  // the IV.
  uint8_t bytes[kAesKeyIvSize] = {};  // key, then a zero IV
  ~KeyIv() { mbedtls_platform_zeroize(bytes, sizeof bytes); }
};

// Checks the inputs, copies the input to a pending output, runs `encrypt`
// over the copy from offset 0 and renames it into place. `size_ok` vets the
// input size before anything is created.
int encrypt_copy(const SpanEncOptions& o, const std::function<int(int64_t)>& size_ok,
                 const std::function<int(FILE*, uint8_t*)>& encrypt) {
  const int64_t size = qvl_path_size(o.input);
  if (size < 0) return kSpanNoInput;
  KeyIv k;
  if (o.package) {
    // With a package, the `aeskey` path is neither checked nor read.
    std::memcpy(k.bytes, o.package->bytes().aes_key, kAesKeySize);
  } else {
    if (o.aeskey.empty() || !qvl_path_exists(o.aeskey)) return kSpanNoAesKey;
    switch (qvl_read_aes_key_source(o.aeskey, k.bytes)) {
      case 0:
        break;
      case kAesKeyBadSize:
        return kSpanAesKeyBadSize;
      default:
        return kSpanAesKeyUnreadable;
    }
  }
  // The size check comes after the key is resolved but before any output exists, so a refused
  // input creates no file.
  int rc = size_ok(size);
  if (rc != 0) return rc;
  const std::string out_path = o.output.empty() ? o.input + ".enc" : o.output;
  // An output named like the key file would overwrite the key, so that is refused as well as an
  // output named like the input.
  if (qvl::output_names_input({out_path}, {o.input, o.aeskey})) return kSpanOutputIsInput;

  std::unique_ptr<FILE, int (*)(FILE*)> in(qvl::open_input(o.input), fclose);
  if (!in) return kSpanNoInput;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, out_path, false)) return kSpanOutputFailed;
  // An empty input skips the copy; for BL30/BL40 it passes the alignment check (0 % 16 is 0).
  if (size > 0 && qvl_file_copy(in.get(), out.file(), static_cast<uint64_t>(size)) != 0) return kSpanCopyFailed;
  // The copy leaves the stream at its end, so it is rewound before encryption.
  if (fseeko(out.file(), 0, SEEK_SET) != 0 || encrypt(out.file(), k.bytes) != 0) return kSpanEncryptFailed;
  return qvl::commit_output(&out) ? 0 : kSpanOutputFailed;
}

}  // namespace

int qvl_bl2_enc_file(const SpanEncOptions& o) {
  return encrypt_copy(
      o, [](int64_t size) { return size < static_cast<int64_t>(kBl2EncryptedSpan) ? kSpanInputTooShort : 0; },
      [](FILE* f, uint8_t* key_iv) { return qvl_file_aes(f, kBl2EncryptedSpan, key_iv, 1); });
}

int qvl_bl30_bl40_enc_file(const SpanEncOptions& o, int selector) {
  // An unknown selector fails before any file is read or created.
  if (selector != kSelectorBl30 && selector != kSelectorBl40) return kSpanBadSelector;
  return encrypt_copy(
      o, [](int64_t size) { return size % 16 != 0 ? kSpanNotAligned : 0; },
      [selector](FILE* f, uint8_t* key_iv) {
        return selector == kSelectorBl30 ? qvl_file_aes_m3(f, 0, key_iv, 1) : qvl_file_aes_m4(f, 0, key_iv, 1);
      });
}
