/*
 * Makes and opens EncryptedPayloads. Each is a ControlBlock followed by AES-256-CBC encrypted data
 * padded to 512 bytes, with the data's first 512 encrypted bytes moved to the end.
 * qvl_bl3_enc_file copies or LZ4-compresses the input into a temporary output, pads it, encrypts
 * it in place and rearranges it, and qvl_dec_bl3_file undoes that into a plain file.
 * qvl_payload_seal and qvl_payload_open do the same in memory. Copies of the block, key and IV are
 * zeroized by Wipe guards on every way out.
 */
#include "encrypted_payload.h"

#include <mbedtls/platform_util.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "file_io.h"
#include "bulk_crypto.h"
#include "file_helpers.h"
#include "lz4c_header.h"
#include "output_files.h"
#include "key_package.h"
#include "sha256_stream.h"
#include "signer_common.h"
#include "strong_random.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The returned pointer closes its file at scope exit, and it is null when the open fails.
FilePtr open_file(const std::string& path) { return FilePtr(qvl::open_input(path), fclose); }

// Rounds up to a multiple of 512: 1 gives 512, 512 stays 512, 513 gives 1024, and 0 stays 0.
uint64_t padded_512(uint64_t n) { return (n + kControlBlockSize - 1) / kControlBlockSize * kControlBlockSize; }

// Wipes key material on every way out.
template <typename T>
struct Wipe {
  // Zeroes sizeof *p bytes, so T must be the whole object type, such as uint8_t[kAesKeyIvSize],
  // never a pointer type.
  T* p;
  ~Wipe() { mbedtls_platform_zeroize(p, sizeof *p); }
};


// Key and IV for a payload: both from the strong generator, then the key
// replaced by the one of the aeskey file when one is named (a named file
// that cannot be used is refused: a random key would lock the part away).
int payload_key(const std::string& aeskey, uint8_t key_iv[kAesKeyIvSize]) {
  if (qvl_strong_random("qvl_payload_key", key_iv, kAesKeyIvSize) != 0) return kPayloadRandomFailed;
  if (aeskey.empty()) return 0;
  // A bare key (kAesKeySize) or a whole key package (kKeyPackageSize) is accepted. The pre-check
  // and the read each map their failures to payload codes.
  switch (qvl::check_named_key_file("aeskey", aeskey, {kAesKeySize, kKeyPackageSize})) {
    case qvl::NamedKeyFile::kOk: break;
    case qvl::NamedKeyFile::kMissing: return kPayloadAesKeyMissing;
    case qvl::NamedKeyFile::kBadSize: return kPayloadAesKeyBadSize;
    default: return kPayloadAesKeyUnreadable;
  }
  switch (qvl_read_aes_key_source(aeskey, key_iv)) {
    case 0:
      return 0;
    case kAesKeyBadSize:
      return kPayloadAesKeyBadSize;
    default:
      return kPayloadAesKeyUnreadable;
  }
}

// Payload into the output: a plain copy, or an Lz4cHeader and LZ4 data.
int write_payload(FILE* in, uint64_t size, bool lz4, FILE* out) {
  // Uncompressed data is streamed. LZ4 needs the whole input in memory, so an allocation failure
  // is reported as a compression failure.
  if (!lz4) return qvl_file_copy(in, out, size) == 0 ? 0 : kPayloadCopyFailed;
  std::vector<uint8_t> raw, packed;
  try {
    raw.resize(size);
  } catch (const std::bad_alloc&) {
    return kPayloadCompressFailed;
  }
  if (fread(raw.data(), 1, raw.size(), in) != raw.size()) return kPayloadInputUnreadable;
  if (qvl_lz4c_compress(raw.data(), raw.size(), &packed) != 0) return kPayloadCompressFailed;
  if (fwrite(packed.data(), 1, packed.size(), out) != packed.size() || fflush(out) != 0) return kPayloadOutputFailed;
  return 0;
}

// Encrypts the L payload bytes at the start of `f` in place, completes the
// block (time stamp, digest of the encrypted bytes), then puts the block in
// front and the first 512 encrypted bytes at the end.
int seal_file(FILE* f, uint32_t length, const uint8_t key_iv[kAesKeyIvSize], const uint8_t* image_info) {
  // The block is filled before encryption and stamped after it. The digest is taken over the L
  // encrypted bytes in their order before rearrangement.
  ControlBlock cb;
  Wipe<ControlBlock> wipe_cb{&cb};
  qvl_ctrl_blk_fill(&cb, length, key_iv, image_info);
  if (fseeko(f, 0, SEEK_SET) != 0) return kPayloadOutputFailed;
  if (qvl_file_aes(f, length, key_iv, 1) != 0) return kPayloadEncryptFailed;
  if (qvl_set_blk_time_stamp(0, reinterpret_cast<uint8_t*>(&cb)) != 0) return kPayloadStampFailed;
  if (qvl_file_sha2(f, cb.digest, length) != 0) return kPayloadHashFailed;
  uint8_t first[kControlBlockSize];
  // The first 512 bytes are saved before the block overwrites them at offset 0, then appended
  // after the data, so the file ends up L + 512 bytes long.
  if (fread(first, 1, sizeof first, f) != sizeof first) return kPayloadOutputFailed;
  if (fseeko(f, 0, SEEK_SET) != 0 || fwrite(&cb, 1, sizeof cb, f) != sizeof cb) return kPayloadOutputFailed;
  if (fseeko(f, 0, SEEK_END) != 0 || fwrite(first, 1, sizeof first, f) != sizeof first) return kPayloadOutputFailed;
  return fflush(f) == 0 ? 0 : kPayloadOutputFailed;
}

}  // namespace

// key_iv holds the key followed by the IV; any nonzero encrypt selects encryption.
int qvl_aes_cbc_buffer(uint8_t* data, size_t n, const uint8_t key_iv[kAesKeyIvSize], int encrypt) {
  return qvl::bulk_aes256_cbc(data, n, key_iv, key_iv + kAesKeySize, encrypt != 0) ? 0 : kPayloadEncryptFailed;
}

// An input that already starts with a valid ControlBlock is left alone. A leading image-info head
// is kept out of the payload, the rest is copied or compressed, then padded, sealed and committed.
int qvl_bl3_enc_file(const PayloadEncOptions& o, bool* written) {
  if (written) *written = false;
  if (!qvl_path_exists(o.input)) return kPayloadNoInput;
  FilePtr in = open_file(o.input);
  if (!in) return kPayloadInputUnreadable;
  uint8_t head[kControlBlockSize] = {};
  size_t got = fread(head, 1, sizeof head, in.get());
  // An input that is already sealed returns 0 with written still false, so a second run on its own
  // output writes nothing.
  if (got == sizeof head && qvl_ctrl_blk_check(head) == 0) return 0;  // already a payload
  uint32_t first_word = 0;
  std::memcpy(&first_word, head, sizeof first_word);
  // A first word equal to kImageInfoMagic marks a 512-byte head that is skipped here and passed to
  // qvl_ctrl_blk_fill.
  const bool has_image_info = got >= sizeof first_word && first_word == kImageInfoMagic;
  const int64_t size = qvl_file_size(in.get());
  const int64_t start = has_image_info ? static_cast<int64_t>(kControlBlockSize) : 0;
  if (size < 0) return kPayloadInputUnreadable;
  // Example: a 512-byte input with an image-info head has no payload and gives kPayloadEmpty.
  if (size <= start) return kPayloadEmpty;
  const bool lz4 = o.compress == "lz4";
  // Without compression L is known now; with it, LZ4 can only grow the data
  // by its bound, checked once the compressed size is known.
  if (!lz4 && padded_512(static_cast<uint64_t>(size - start)) > UINT32_MAX) return kPayloadTooLarge;

  uint8_t key_iv[kAesKeyIvSize];
  Wipe<uint8_t[kAesKeyIvSize]> wipe_key{&key_iv};
  int rc = payload_key(o.aeskey, key_iv);
  if (rc != 0) return rc;

  const std::string out_path = o.output.empty() ? o.input + ".enc" : o.output;
  // Refuses an output that names the aeskey file as well as one that names the input, before any
  // output is opened.
  if (qvl::output_names_input({out_path}, {o.input, o.aeskey})) return kPayloadOutputIsInput;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, out_path, true)) return kPayloadOutputFailed;
  if (fseeko(in.get(), start, SEEK_SET) != 0) return kPayloadInputUnreadable;
  rc = write_payload(in.get(), static_cast<uint64_t>(size - start), lz4, out.file());
  if (rc != 0) return rc;

  // L is the size actually written, so with LZ4 it is the compressed size, padded and
  // limit-checked only now. Example: 1000 compressed bytes give padded 1024 and 24 zero fill
  // bytes.
  int64_t length = qvl_file_size(out.file());
  if (length <= 0) return kPayloadOutputFailed;
  const uint64_t padded = padded_512(static_cast<uint64_t>(length));
  if (padded > UINT32_MAX) return kPayloadTooLarge;
  if (padded != static_cast<uint64_t>(length) &&
      qvl_file_pad(out.file(), padded - static_cast<uint64_t>(length), 0) != 0)
    return kPayloadPadFailed;
  // The final file is padded + 512 bytes: the block, the data after its first 512 bytes, then
  // those first 512.
  rc = seal_file(out.file(), static_cast<uint32_t>(padded), key_iv, has_image_info ? head : nullptr);
  if (rc != 0) return rc;
  if (!qvl::commit_output(&out)) return kPayloadOutputFailed;
  // Set only after the rename, so callers can tell an input that was already sealed (0, false)
  // from a new output (0, true).
  if (written) *written = true;
  return 0;
}

int qvl_dec_bl3_file(const PayloadDecOptions& o) {
  // A payload must be a whole number of 512-byte units and at least a block plus one unit: 1024
  // bytes is the smallest, and 1536 is also accepted.
  const int64_t size = qvl_path_size(o.input);
  if (size < 0) return kPayloadNoInput;
  if (size % kControlBlockSize != 0 || size < static_cast<int64_t>(2 * kControlBlockSize)) return kPayloadBadSize;
  const std::string out_path = o.output.empty() ? o.input + ".dec" : o.output;
  if (qvl::output_names_input({out_path}, {o.input})) return kPayloadOutputIsInput;
  FilePtr in = open_file(o.input);
  if (!in) return kPayloadInputUnreadable;
  ControlBlock cb;
  Wipe<ControlBlock> wipe_cb{&cb};
  if (fread(&cb, 1, sizeof cb, in.get()) != sizeof cb) return kPayloadInputUnreadable;

  qvl::OutputFile out;  // the plain payload: owner-only
  if (!qvl::open_output(&out, out_path, true)) return kPayloadOutputFailed;
  const int64_t body = size - static_cast<int64_t>(kControlBlockSize);
  // Copies everything but the last 512 bytes, then overwrites the block's place at offset 0 with
  // those last 512. This puts the encrypted data back in its original order.
  if (fseeko(in.get(), 0, SEEK_SET) != 0 || qvl_file_copy(in.get(), out.file(), static_cast<uint64_t>(body)) != 0)
    return kPayloadCopyFailed;
  uint8_t first[kControlBlockSize];
  if (fseeko(in.get(), body, SEEK_SET) != 0 || fread(first, 1, sizeof first, in.get()) != sizeof first)
    return kPayloadInputUnreadable;
  if (fseeko(out.file(), 0, SEEK_SET) != 0 || fwrite(first, 1, sizeof first, out.file()) != sizeof first ||
      fflush(out.file()) != 0)
    return kPayloadOutputFailed;

  uint8_t key_iv[kAesKeyIvSize];
  Wipe<uint8_t[kAesKeyIvSize]> wipe_key{&key_iv};
  std::memcpy(key_iv, cb.aes_key, kAesKeySize);
  std::memcpy(key_iv + kAesKeySize, cb.iv, kAesIvSize);
  // Decrypts encrypted_length bytes in place from the start, with the key and IV taken from the
  // file's block. The plain file keeps the padding added at sealing.
  if (fseeko(out.file(), 0, SEEK_SET) != 0 || qvl_file_aes(out.file(), cb.encrypted_length, key_iv, 0) != 0)
    return kPayloadDecryptFailed;
  return qvl::commit_output(&out) ? 0 : kPayloadOutputFailed;
}

int qvl_payload_seal(const uint8_t* plain, size_t size, const uint8_t key_iv[kAesKeyIvSize],
                     const uint8_t* image_info, std::vector<uint8_t>* out) {
  // Null or empty input gives kPayloadEmpty. The data is zero-padded to a multiple of 512 before
  // encryption.
  if (!plain || size == 0) return kPayloadEmpty;
  const uint64_t padded = padded_512(size);
  if (padded > UINT32_MAX) return kPayloadTooLarge;
  std::vector<uint8_t> enc(padded, 0);
  std::memcpy(enc.data(), plain, size);
  ControlBlock cb;
  Wipe<ControlBlock> wipe_cb{&cb};
  // image_info may be null; qvl_efuse_protect passes null.
  qvl_ctrl_blk_fill(&cb, static_cast<uint32_t>(padded), key_iv, image_info);
  int rc = qvl_aes_cbc_buffer(enc.data(), enc.size(), key_iv, 1) == 0 ? 0 : kPayloadEncryptFailed;
  if (rc == 0 && qvl_set_blk_time_stamp(0, reinterpret_cast<uint8_t*>(&cb)) != 0) rc = kPayloadStampFailed;
  if (rc == 0 && !kshash::Sha256(enc.data(), enc.size(), cb.digest)) rc = kPayloadHashFailed;
  // Same order as seal_file. A 512-byte input gives the block and then the whole encrypted data,
  // 1024 bytes.
  if (rc == 0) {
    const uint8_t* cbp = reinterpret_cast<const uint8_t*>(&cb);
    out->assign(cbp, cbp + sizeof cb);
    out->insert(out->end(), enc.begin() + kControlBlockSize, enc.end());
    out->insert(out->end(), enc.begin(), enc.begin() + kControlBlockSize);
  }
  return rc;
}

int qvl_payload_open(const uint8_t* data, size_t size, std::vector<uint8_t>* plain, ControlBlock* cb_out) {
  if (!data || size % kControlBlockSize != 0 || size < 2 * kControlBlockSize) return kPayloadBadSize;
  ControlBlock cb;
  Wipe<ControlBlock> wipe_cb{&cb};
  std::memcpy(&cb, data, sizeof cb);
  // The block is copied before it is checked, and the guard wipes the copy even when the check
  // fails.
  if (qvl_ctrl_blk_check(data) != 0) return kPayloadBadSize;
  const size_t length = size - kControlBlockSize;
  // An encrypted_length beyond the data, or not a multiple of the 16-byte AES block, is refused
  // before decryption.
  if (cb.encrypted_length > length || cb.encrypted_length % 16 != 0) return kPayloadBadSize;
  plain->assign(data + length, data + size);                     // encrypted bytes 0..511
  plain->insert(plain->end(), data + kControlBlockSize, data + length);  // bytes 512..L-1
  uint8_t key_iv[kAesKeyIvSize];
  Wipe<uint8_t[kAesKeyIvSize]> wipe_key{&key_iv};
  std::memcpy(key_iv, cb.aes_key, kAesKeySize);
  std::memcpy(key_iv + kAesKeySize, cb.iv, kAesIvSize);
  // Only the first encrypted_length bytes are decrypted in place; on failure the vector is
  // emptied.
  if (qvl_aes_cbc_buffer(plain->data(), cb.encrypted_length, key_iv, 0) != 0) {
    plain->clear();
    return kPayloadDecryptFailed;
  }
  // cb_out receives the block only on success.
  if (cb_out) std::memcpy(cb_out, &cb, sizeof cb);
  return 0;
}
