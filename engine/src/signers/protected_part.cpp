/*
 * Streams `size` input bytes into a protected part at `out_at`. It reads 256 KiB pieces and
 * zero-pads the last to a multiple of 512. Each piece is encrypted with a fresh AES key and IV and
 * hashed as encrypted. Every encrypted byte but the first 512 is written behind a reserved
 * control-block slot, then those first 512 bytes and the zero growth. Last, the control block with
 * length, key and digest is RSA-transformed and written into the slot.
 */
#include "protected_part.h"

#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bl3x_key_area.h"
#include "bulk_crypto.h"
#include "sha256_stream.h"
#include "control_block.h"
#include "rsa_engine.h"
#include "strong_random.h"

namespace {

constexpr size_t kPiece = 256 * 1024;  // read, AES and SHA-256 on one piece while it is in cache
// kZeros is the source for write_zeros: at most 4096 bytes per write.
const uint8_t kZeros[4096] = {};

// Writes n zero bytes in chunks. With n = 0 it writes nothing and succeeds.
bool write_zeros(FILE* f, uint64_t n) {
  while (n > 0) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof kZeros));
    if (std::fwrite(kZeros, 1, k, f) != k) return false;
    n -= k;
  }
  return true;
}

// The part's fresh AES key and IV, wiped on every way out.
struct PartKey {
  // Holds the AES key followed by its IV, split at kAesKeySize when the cipher is set up.
  uint8_t key_iv[kAesKeyIvSize];
  ~PartKey() { mbedtls_platform_zeroize(key_iv, sizeof key_iv); }
};

}  // namespace

int qvl_write_protected_part(FILE* in, uint64_t offset, uint64_t size, uint64_t grow_to, mbedtls_rsa_context* ctx,
                             FILE* out, uint64_t out_at) {
  // An empty input is refused. A payload length of 0 would leave no first 512 bytes to move.
  if (size == 0) return kPartEmpty;
  const uint64_t length = qvl_part_payload_length(size);
  // L must fit the control block's 32-bit length field. Example: size 1000 gives L = 1024.
  if (length > UINT32_MAX) return kPartTooLarge;
  PartKey k;
  if (qvl_strong_random("qvl_part_key", k.key_iv, sizeof k.key_iv) != 0) return kPartRandomFailed;
  qvl::BulkAesCbc aes(k.key_iv, k.key_iv + kAesKeySize, true);
  kshash::Sha256Stream sha;
  if (!aes.ok() || !sha.ok()) return kPartEncryptFailed;
  if (fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) return kPartReadFailed;
  // The output skips the control-block slot, which is filled last, once the digest is known.
  if (fseeko(out, static_cast<off_t>(out_at + kControlBlockSize), SEEK_SET) != 0) return kPartWriteFailed;

  std::vector<uint8_t> buf(kPiece);
  uint8_t first[kControlBlockSize];  // encrypted bytes 0..511 go behind the rest
  uint64_t left = size;
  for (uint64_t at = 0; at < length; at += kPiece) {
    // n is this piece's share of L, and want is what the input still holds. Only the last piece
    // can have want < n. Example: size 1000 gives one piece with n = 1024, want = 1000 and 24 zero
    // bytes.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, length - at));
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, left));
    if (std::fread(buf.data(), 1, want, in) != want) return kPartReadFailed;
    std::memset(buf.data() + want, 0, n - want);  // zero padding to 512
    left -= want;
    if (!aes.update(buf.data(), n) || !sha.Update(buf.data(), n)) return kPartEncryptFailed;
    size_t skip = 0;
    // The first piece always has at least 512 bytes, since L is a nonzero multiple of 512 and
    // kPiece is larger.
    if (at == 0) {
      std::memcpy(first, buf.data(), sizeof first);
      skip = sizeof first;
    }
    if (std::fwrite(buf.data() + skip, 1, n - skip, out) != n - skip) return kPartWriteFailed;
  }
  // Example: size 1000 with grow_to 4096 gives protected size 4096, and 4096 − 1024 − 512 = 2560
  // zero bytes follow the moved first 512.
  const uint64_t protected_size = qvl_part_protected_size(size, grow_to);
  if (std::fwrite(first, 1, sizeof first, out) != sizeof first ||
      !write_zeros(out, protected_size - length - kControlBlockSize))
    return kPartWriteFailed;

  ControlBlock cb;
  qvl_ctrl_blk_fill(&cb, static_cast<uint32_t>(length), k.key_iv, nullptr);
  int rc = sha.Finish(cb.digest) ? 0 : kPartEncryptFailed;
  // After a failure the later steps are skipped, but the wiping below still runs.
  if (rc == 0 && qvl_set_blk_time_stamp(0, reinterpret_cast<uint8_t*>(&cb)) != 0) rc = kPartEncryptFailed;
  uint8_t block[kControlBlockSize], saved[kImageInfoSize];
  std::memcpy(block, &cb, sizeof block);
  // The control block holds the AES key and is wiped once copied. `block` is wiped on every path
  // at the end.
  mbedtls_platform_zeroize(&cb, sizeof cb);
  if (rc == 0 && qvl_v2_transform_block(ctx, block, saved) != 0) rc = kPartTransformFailed;
  // The block goes back to out_at, and the stream then returns to the end so the caller continues
  // after the part.
  if (rc == 0 && (fseeko(out, static_cast<off_t>(out_at), SEEK_SET) != 0 ||
                  std::fwrite(block, 1, sizeof block, out) != sizeof block || fseeko(out, 0, SEEK_END) != 0))
    rc = kPartWriteFailed;
  mbedtls_platform_zeroize(block, sizeof block);
  return rc;
}
