/*
 * Turns a raw boot stage into a BL3x package (v3), or re-signs an EncryptedPayload (v2). v3 checks
 * options and keys and reads the whole input, optionally taking off an image-info block and
 * compressing the rest. It then builds the header with its digest and signature, encrypts header
 * and payload together in signed mode, and writes info, key area and body. v2 checks the
 * ControlBlock, transforms it and copies the remaining input behind it. Both build the key area
 * before loading the signing key, and commit output only after every write succeeded.
 */
#include "bl3x_sig.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bl3x_key_area.h"
#include "bulk_crypto.h"
#include "file_helpers.h"
#include "file_io.h"
#include "lz4c_header.h"
#include "output_files.h"
#include "rsa_engine.h"
#include "sha256_stream.h"
#include "signer_common.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// An empty option never counts as existing, so an unset key path cannot select signed mode.
bool exists(const std::string& path) { return !path.empty() && qvl_path_exists(path); }

// The first of two key options that names an existing file.
const std::string& first_existing(const std::string& a, const std::string& b) { return exists(a) ? a : b; }

struct AesKey {
  uint8_t key[kAesKeySize] = {};
  // The key is wiped when the holder leaves scope, on every return path of the signer.
  ~AesKey() { mbedtls_platform_zeroize(key, sizeof key); }
};

int cbc_encrypt_zero_iv(const uint8_t key[kAesKeySize], uint8_t* data, size_t n) {
  const uint8_t iv[kAesIvSize] = {};
  // Returns 0 on success and 1 on failure, using a zero IV.
  return qvl::bulk_aes256_cbc(data, n, key, iv, true) ? 0 : 1;
}

bool write_all(FILE* f, const void* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }

}  // namespace

bool qvl_bl3_signed_mode(const Bl3SigOptions& o) {
  // A package read by the caller selects signed mode on its own, even when neither key path
  // exists.
  return exists(o.userkey) || o.package != nullptr || exists(o.qvluserkey);
}

int qvl_bl3_sig_file_v3(const Bl3SigOptions& o) {
  if (!exists(o.input)) return kBl3NoInput;
  // A key named but not there would give an unsigned package under the
  // name of a signed one. (A package read for the run is there.)
  for (const auto& [option, path] : {std::pair<const char*, const std::string*>{"qvluserkey", &o.qvluserkey},
                                     {"userkey", &o.userkey}}) {
    // Empty options are skipped, and so is qvluserkey when its package was already read.
    if (path->empty() || (path == &o.qvluserkey && o.package)) continue;
    switch (qvl::check_named_key_file(option, *path)) {
      case qvl::NamedKeyFile::kOk: break;
      case qvl::NamedKeyFile::kMissing: return kBl3KeyMissing;
      default: return kBl3KeyUnreadable;
    }
  }
  if (o.output.empty()) return kBl3NoOutput;
  // Refuses an output path that names the input or either key file, before anything is read.
  if (qvl::output_names_input({o.output}, {o.input, o.qvluserkey, o.userkey})) return kBl3OutputIsInput;
  const bool sign = qvl_bl3_signed_mode(o);
  const std::string& sign_key = first_existing(o.userkey, o.qvluserkey);   // RSA key and AES key
  // With only userkey set, both references end on userkey, because first_existing passes over the
  // empty qvluserkey.
  const std::string& area_key = o.package ? o.qvluserkey : first_existing(o.qvluserkey, o.userkey);  // the key area's key
  // The signing file gives the AES key, so it is a key package: read once,
  // here or by the caller for its run, it also gives the key area when that
  // is its key. A file of another size is refused by the AES key reader,
  // which says why it has none.
  qvl::LoadedPackage own;
  // This compares addresses: the caller's package is reused only when sign_key refers to
  // o.qvluserkey itself.
  qvl::LoadedPackage* sign_package = &sign_key == &o.qvluserkey ? o.package : nullptr;
  const uint8_t* type_id = nullptr;
  AesKey aes;
  if (sign) {
    if (o.type.empty()) return kBl3NoType;
    type_id = qvl_bl3x_part_type(o.type.c_str());
    if (!type_id) return kBl3BadType;
    if (!sign_package) {
      switch (own.read(sign_key)) {
        case qvl::LoadedPackage::Read::kOk: sign_package = &own; break;
        // Not a package: sign_package stays null, and the AES-key reader below decides whether the
        // file can serve.
        case qvl::LoadedPackage::Read::kNotPackage: break;
        default: return kBl3KeyLoadFailed;
      }
    }
    switch (qvl::read_package_aes_key(sign_package, sign_key, aes.key)) {
      case qvl::PackageAesKey::kOk: break;
      case qvl::PackageAesKey::kNotPackage: return kBl3NoAesKey;
      default: return kBl3KeyLoadFailed;
    }
  }

  std::vector<uint8_t> input;
  if (!qvl::read_whole_file(o.input, &input)) return kBl3InputUnreadable;
  uint32_t magic = 0;
  if (input.size() >= 4) std::memcpy(&magic, input.data(), 4);
  // When the input begins with the image-info magic, it gets an info block and its payload starts
  // kControlBlockSize bytes in.
  const bool has_info = input.size() >= kImageInfoSize && magic == kImageInfoMagic;
  Bl3xInfoBlock info;
  std::memset(&info, 0, sizeof info);
  size_t start = 0;
  if (has_info) {
    ImageInfoHeader hdr;
    std::memcpy(&hdr, input.data(), sizeof hdr);
    std::memcpy(info.magic, kBl3xInfoMagic, sizeof kBl3xInfoMagic);
    info.size = kBl3xInfoBlockSize;
    info.descriptor = qvl_part_descriptor(hdr);
    std::memcpy(info.image_info, input.data(), kImageInfoSize);
    start = kControlBlockSize;
  }
  if (input.size() <= start) return kBl3NoPayload;

  // Header and padded payload in one buffer: they are encrypted together.
  std::vector<uint8_t> body(kBl3xHeaderSize);
  if (o.compress == "lz4") {
    std::vector<uint8_t> packed;
    if (qvl_lz4c_compress(input.data() + start, input.size() - start, &packed) != 0) return kBl3CompressFailed;
    body.insert(body.end(), packed.begin(), packed.end());
  } else {
    body.insert(body.end(), input.begin() + static_cast<std::ptrdiff_t>(start), input.end());
  }
  std::vector<uint8_t>().swap(input);
  const uint64_t n = body.size() - kBl3xHeaderSize;
  const uint64_t padded = qvl_bl3x_padded_size(n);
  // Padded sizes above UINT32_MAX are refused before the buffer grows.
  if (padded > UINT32_MAX) return kBl3TooLarge;
  body.resize(kBl3xHeaderSize + padded, 0);

  Bl3xHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, kBl3xMagic, sizeof kBl3xMagic);
  h.one = 1;
  h.payload_size = padded;
  h.header_size = kBl3xHeaderSize;
  // The payload digest is taken over the plaintext padded payload, before encryption.
  kshash::Sha256(body.data() + kBl3xHeaderSize, padded, h.payload_digest);

  uint8_t area[kBl3xKeyAreaSize];
  if (sign) {
    std::memcpy(h.part_type, type_id, sizeof h.part_type);
    std::memcpy(h.aes_key, aes.key, sizeof h.aes_key);
    // The key area comes from o.package if set. Otherwise the signing package is reused when
    // area_key equals sign_key by value; failing that, it is built from the area_key file.
    const qvl::LoadedPackage* area_package = o.package ? o.package : area_key == sign_key ? sign_package : nullptr;
    if ((area_package ? qvl_bl3x_key_area(*area_package, area) : qvl_bl3x_key_area(area_key.c_str(), area)) != 0)
      return kBl3KeyAreaFailed;
    qvl::SigningKey rsa;
    // The key is loaded after the key area, because the area's blob builder resets the key-format
    // flag.
    if (rsa.load(sign_package, sign_key) != 0) return kBl3KeyLoadFailed;
    const size_t len = rsa.ctx()->len;
    if (len != 128 && len != 256 && len != 512) return kBl3KeyLoadFailed;
    uint8_t digest[32];
    const uint8_t* hb = reinterpret_cast<const uint8_t*>(&h);
    // Example with a 256-byte key: the digest covers the header from kBl3xSignedFrom up to its
    // last 256 bytes. The signature fills the last 256 bytes of the signature field.
    mbedtls_sha256_ret(hb + kBl3xSignedFrom, kBl3xHeaderSize - len - kBl3xSignedFrom, digest, 0);
    if (qvl::sign_digest_checked(rsa.ctx(), digest, h.signature + sizeof h.signature - len) != 0)
      return kBl3SignFailed;
  } else {
    qvl_bl3x_unsigned_key_area(area);
    const uint8_t* hb = reinterpret_cast<const uint8_t*>(&h);
    // Unsigned mode stores a SHA-256 of the header, minus its last 32 bytes, in the signature
    // field's last 32 bytes.
    mbedtls_sha256_ret(hb + kBl3xSignedFrom, kBl3xHeaderSize - 32 - kBl3xSignedFrom,
                       h.signature + sizeof h.signature - 32, 0);
  }
  std::memcpy(body.data(), &h, sizeof h);
  // The header copy holds the AES key, so it is wiped once it has been placed in body.
  mbedtls_platform_zeroize(&h, sizeof h);
  // Header and padded payload are encrypted as one CBC stream, while unsigned output stays plain.
  if (sign && cbc_encrypt_zero_iv(aes.key, body.data(), body.size()) != 0) return kBl3EncryptFailed;

  qvl::OutputFile out;
  if (!qvl::open_output(&out, o.output, false)) return kBl3OutputFailed;
  if ((has_info && !write_all(out.file(), &info, sizeof info)) || !write_all(out.file(), area, sizeof area) ||
      !write_all(out.file(), body.data(), body.size()))
    return kBl3OutputFailed;
  return qvl::commit_output(&out) ? 0 : kBl3OutputFailed;
}

int qvl_bl3_sig_file(const Bl3SigV2Options& o) {
  if (!exists(o.input)) return kBl3NoInput;
  if (o.output.empty()) return kBl3NoOutput;
  if (qvl::output_names_input({o.output}, {o.input, o.qvluserkey, o.userkey})) return kBl3OutputIsInput;
  // Unlike v3, keys are chosen by emptiness, not existence: userkey signs when given, and
  // qvluserkey gives the area when given.
  const std::string& sign_key = o.userkey.empty() ? o.qvluserkey : o.userkey;
  const std::string& area_key = o.qvluserkey.empty() ? o.userkey : o.qvluserkey;

  FilePtr in(qvl::open_input(o.input), std::fclose);
  if (!in) return kBl3InputUnreadable;
  const int64_t size = qvl_file_size(in.get());
  uint8_t block[kControlBlockSize];
  if (size < static_cast<int64_t>(kControlBlockSize) || std::fread(block, 1, sizeof block, in.get()) != sizeof block)
    return kBl3NotPayload;
  if (qvl_ctrl_blk_check(block) != 0) return kBl3NotPayload;

  uint8_t area[kBl3xKeyAreaSize];
  if (qvl_bl3x_key_area(area_key.c_str(), area) != 0) return kBl3KeyAreaFailed;
  qvl::SigningKey rsa;
  const int loaded = rsa.load(nullptr, sign_key);
  // Key-loading codes are returned as they are, not mapped to a signer code.
  if (loaded != 0) return loaded;
  uint8_t saved[kImageInfoSize];
  if (qvl_v2_transform_block(rsa.ctx(), block, saved) != 0) return kBl3TransformFailed;
  uint32_t magic;
  // The first four saved bytes decide whether the image info is written ahead of the key area.
  std::memcpy(&magic, saved, sizeof magic);

  qvl::OutputFile out;
  if (!qvl::open_output(&out, o.output, false)) return kBl3OutputFailed;
  if ((magic == kImageInfoMagic && !write_all(out.file(), saved, sizeof saved)) ||
      !write_all(out.file(), area, sizeof area) || !write_all(out.file(), block, sizeof block))
    return kBl3OutputFailed;
  const uint64_t rest = static_cast<uint64_t>(size) - kControlBlockSize;
  // The copy continues from where the ControlBlock read left the input stream.
  if (rest > 0 && qvl_file_copy(in.get(), out.file(), rest) != 0) return kBl3OutputFailed;
  return qvl::commit_output(&out) ? 0 : kBl3OutputFailed;
}
