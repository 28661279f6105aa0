#include "bootloader_assembly.h"
#include "log.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bl3x_package.h"
#include "encrypted_payload.h"
#include "file_helpers.h"
#include "file_io.h"
#include "key_loader.h"
#include "le_bytes.h"
#include "lz4c_header.h"
#include "output_files.h"
#include "pkcs1_sign.h"
#include "rsa_engine.h"
#include "signer_common.h"
#include "upgrade_signature.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kUsbBl2Max = 65536;
constexpr size_t kFillSize = 512;

// Default part descriptors (values 1, 2, 3 of 8 bytes, values 4, 5 of 4) for
// a part whose package carries no info block.
struct DefaultDescriptor {
  uint64_t v1, v2, v3;
  uint32_t v4, v5;
};
constexpr DefaultDescriptor kMakeDefaults[kFipParts] = {
    {0x1100000, 0, 0, 0, 0},
    {0x10100000, 0x5000000, 0x5100000, 0x300000, 0x200000},
    {0x5300000, 0x5300000, 0x5300000, 0x2000000, 0x1400000},
    {0x1000000, 0, 0, 0, 0},
};
constexpr DefaultDescriptor kReassemblyDefaults[kFipParts] = {
    {0x1100000, 0, 0, 0, 0},
    {0x10100000, 0x10000000, 0x10100000, 0x200000, 0x100000},
    {0x5300000, 0x32000000, 0x32320000, 0x3200, 0x100},
    {0x1000000, 0, 0, 0, 0},
};

void put_descriptor(uint8_t out[sizeof(PartDescriptor)], const DefaultDescriptor& d) {
  const PartDescriptor p{d.v1, d.v2, d.v3, d.v4, d.v5};
  std::memcpy(out, &p, sizeof p);
}

size_t round_up(size_t n, size_t align) { return (n + align - 1) / align * align; }

void sha256(const uint8_t* data, size_t n, uint8_t out[32]) { mbedtls_sha256_ret(data, n, out, 0); }

// The option names a file; `missing` when it is given but does not exist.
int read_given(const std::string& path, Bytes* data, int missing, int unreadable) {
  if (!qvl_path_exists(path)) return qvl_failed(missing, path, "does not exist");
  return qvl::read_whole_file(path, data) ? 0 : qvl_failed(unreadable, path, "cannot be read");
}

// A DDR firmware blob into the next table slot and its padded payload onto
// the image. A blob whose magic or digest is wrong is refused: leaving it
// out would give a device without its DDR training firmware.
int add_ddr_blob(const std::string& path, FipHeader* h, Bytes* img, size_t* running) {
  Bytes blob;
  if (int rc = read_given(path, &blob, kBootDdrMissing, kBootDdrUnreadable)) return rc;
  if (blob.size() < sizeof(DdrFirmwareBlobHeader))
    return qvl_failed(kBootDdrShort, path, "is %zu bytes: a DDR firmware blob has a 96-byte header", blob.size());
  const size_t payload = blob.size() - sizeof(DdrFirmwareBlobHeader);
  const size_t padded = round_up(payload, kFipDdrAlign);
  if (std::memcmp(blob.data() + offsetof(DdrFirmwareBlobHeader, descriptor), kDdrMagic, sizeof kDdrMagic) != 0)
    return qvl_failed(kBootDdrBadMagic, path, "is no DDR firmware blob: no \"@DFM\" at offset 32");
  uint8_t digest[32];
  constexpr size_t kDescriptorAt = offsetof(DdrFirmwareBlobHeader, descriptor);
  sha256(blob.data() + kDescriptorAt, blob.size() - kDescriptorAt, digest);
  if (std::memcmp(digest, blob.data() + offsetof(DdrFirmwareBlobHeader, digest), sizeof digest) != 0)
    return qvl_failed(kBootDdrBadDigest, path, "is damaged: its digest does not match its content");
  if (*running + padded > UINT32_MAX) return qvl_failed(kBootTooLarge, path, "does not fit the image's 32-bit offsets");
  blob.resize(sizeof(DdrFirmwareBlobHeader) + padded, 0);
  DdrDescriptor& d = h->ddr[h->ddr_count++];
  std::memcpy(&d, blob.data() + kDescriptorAt, sizeof d);
  d.payload_offset = static_cast<uint32_t>(*running);
  d.payload_size = static_cast<uint32_t>(padded);
  sha256(blob.data() + sizeof(DdrFirmwareBlobHeader), padded, d.digest);
  img->insert(img->end(), blob.begin() + sizeof(DdrFirmwareBlobHeader), blob.end());
  *running += padded;
  return 0;
}

// Reassembly: the image's bytes from the header to the end of its last DDR
// payload, zero-padded to 16 KiB, are carried over unchanged (the header
// part is overwritten later). Without DDR entries that is the header alone.
int copy_ddr_area(const Bytes& input, const FipHeader& h, Bytes* img, size_t* running) {
  size_t end = kFipHeaderSize;
  const size_t count = h.ddr_count < kFipDdrSlots ? h.ddr_count : kFipDdrSlots;
  if (count > 0) end = static_cast<size_t>(h.ddr[count - 1].payload_offset) + h.ddr[count - 1].payload_size;
  if (end < kFipHeaderSize || kFipHeaderOffset + end > input.size())
    return qvl_failed(kBootInputDdrBad, "", "the image's DDR table reaches past its end");
  const size_t padded = round_up(end, kFipDdrAlign);
  img->insert(img->end(), input.begin() + kFipHeaderOffset, input.begin() + kFipHeaderOffset + end);
  img->resize(kBl2AreaSize + padded, 0);
  *running = padded;
  return 0;
}

// One BL3x package as part `i`: its area onto the image, its entry and key
// block into the header. For BL30 the area is the payload alone: the device
// takes BL30's own signed block from there and reads no BL3x header for it.
// In a signed image that payload keeps the encryption the BL3x signer gave
// it, one CBC chain with the header left out here, so its first block only
// opens with that header's last ciphertext block; the layout is kept as the
// device reads it.
int add_part(size_t i, const std::string& path, bool signed_mode, const uint8_t aes_key[32], FipHeader* h, Bytes* img,
             size_t* running) {
  FipTocEntry& e = h->parts[i];
  FipKeyBlock& kb = h->key_blocks[i];
  Bytes pkg;
  if (int rc = read_given(path, &pkg, kBootPartMissing, kBootPartUnreadable)) return rc;
  // A BL3x package as the BL3x signer writes it: an optional info block,
  // the key area (the signer's MinRsaKey in it), the header and the payload.
  size_t key_offset = kBl3xMinRsaOffset, data_offset = kBl3xKeyAreaSize;
  if (pkg.size() >= kBl3xInfoBlockSize && std::memcmp(pkg.data(), kBl3xInfoMagic, sizeof kBl3xInfoMagic) == 0 &&
      qvl::get_le32(pkg.data() + offsetof(Bl3xInfoBlock, image_info)) == kImageInfoMagic &&
      qvl::get_le32(pkg.data() + offsetof(Bl3xInfoBlock, size)) == kBl3xInfoBlockSize) {
    key_offset += kBl3xInfoBlockSize;
    data_offset += kBl3xInfoBlockSize;
    std::memcpy(kb.descriptor, pkg.data() + offsetof(Bl3xInfoBlock, descriptor), sizeof kb.descriptor);
  }
  if (i == 0) data_offset += kBl3xHeaderSize;
  if (pkg.size() <= data_offset)
    return qvl_failed(kBootPartShort, path, "is %zu bytes: a BL3x package holds nothing behind its first %zu",
                      pkg.size(), data_offset);
  const size_t size = pkg.size() - data_offset;
  if (*running + size > UINT32_MAX) return qvl_failed(kBootTooLarge, path, "does not fit the image's 32-bit offsets");
  e.offset = *running;
  e.size = size;
  if (signed_mode) {
    kb.key_bits = kFipKeyBits;
    std::memcpy(kb.aes_key, aes_key, sizeof kb.aes_key);
  }
  std::memcpy(kb.min_rsa_key, pkg.data() + key_offset, sizeof kb.min_rsa_key);
  img->insert(img->end(), pkg.begin() + data_offset, pkg.end());
  *running += size;
  return 0;
}

// Unsigned images carry a USB BL2 of at most 64 KiB, compressed behind an
// Lz4cHeader at their end and found through the Bl2uRecord at offset 0.
int add_usb_tail(const Bytes& usb, Bytes* img) {
  Bytes tail;
  if (qvl_lz4c_compress(usb.data(), usb.size(), &tail) != 0) return kBootUsbCompressFailed;
  const size_t at = img->size();
  const size_t length = round_up(tail.size(), 16);
  if (at + length > UINT32_MAX) return kBootTooLarge;
  tail.resize(length, 0);
  img->insert(img->end(), tail.begin(), tail.end());
  Bl2uRecord r{{'B', 'L', '2', 'U'}, static_cast<uint32_t>(at), static_cast<uint32_t>(length), {'B', 'L', '2', 'U'}};
  std::memcpy(img->data(), &r, sizeof r);
  return 0;
}

// Signed mode: the reassembly encrypts every DDR payload in place with the
// package's AES key and a zero IV, each as a chain of its own.
int encrypt_ddr_payloads(const FipHeader& h, const uint8_t key_iv[kAesKeyIvSize], Bytes* img) {
  if (std::memcmp(h.ddr_magic, kDdrMagic, sizeof kDdrMagic) != 0) return 0;
  for (const DdrDescriptor& d : h.ddr) {
    if (std::memcmp(d.magic, kDdrMagic, sizeof kDdrMagic) != 0) continue;
    const size_t at = kFipHeaderOffset + d.payload_offset;
    if (d.payload_size % 16 != 0 || at + d.payload_size > img->size()) return kBootInputDdrBad;
    if (qvl_aes_cbc_buffer(img->data() + at, d.payload_size, key_iv, 1) != 0) return kBootEncryptFailed;
  }
  return 0;
}

// The key package of signed mode, read once: it signs the header, gives the
// AES key and makes the trailer.
struct SigningKey {
  qvl::LoadedPackage own;  // read here when the caller has not read it
  qvl::LoadedPackage* package = nullptr;
  uint8_t key_iv[kAesKeyIvSize] = {};  // AES key, zero IV
  ~SigningKey() { mbedtls_platform_zeroize(key_iv, sizeof key_iv); }
  mbedtls_rsa_context* rsa() { return package->user_key(); }
};

int key_does_not_load(const std::string& path) {
  return qvl_failed(kBootKeyLoadFailed, path, "--userkey: holds no RSA key that loads");
}

int key_length_check(const std::string& path, size_t len) {
  if (len == 128 || len == 256 || len == 512) return 0;
  return qvl_failed(kBootKeyBadLength, path, "--userkey: a %zu-bit key, not 1024, 2048 or 4096", len * 8);
}

// A --userkey file that is no key package is refused for what its key
// earns first, as any key file is: a key that does not load, one of another
// length, then the AES key it does not carry.
int refuse_key_file(const std::string& path, bool readable) {
  qvl::RsaContext rsa;
  if (!readable || qvl_rd_load_rsa_key_file(&rsa.ctx, path.c_str()) != 0) return key_does_not_load(path);
  if (int rc = key_length_check(path, rsa.ctx.len)) return rc;
  uint8_t none[kAesKeySize];
  switch (qvl::read_package_aes_key(path, none)) {
    case qvl::PackageAesKey::kNotPackage: return kBootKeyNoAesKey;
    default: return qvl_failed(kBootKeyUnreadable, path, "--userkey: cannot be read");
  }
}

// A given key file must exist and load: signing without it would silently
// give an unsigned image. The AES key is the last 32 bytes of the key
// package; a bare key file has none. `given`: the package the caller has
// read already.
int load_signing_key(const std::string& path, qvl::LoadedPackage* given, SigningKey* k) {
  if (!given) {
    if (!qvl_path_exists(path)) return qvl_failed(kBootKeyMissing, path, "--userkey: does not exist");
    const qvl::LoadedPackage::Read read = k->own.read(path);
    if (read != qvl::LoadedPackage::Read::kOk) return refuse_key_file(path, read == qvl::LoadedPackage::Read::kNotPackage);
    given = &k->own;
  }
  k->package = given;
  if (given->key_status() != 0) return key_does_not_load(path);
  if (int rc = key_length_check(path, k->rsa()->len)) return rc;
  std::memcpy(k->key_iv, given->bytes().aes_key, kAesKeySize);
  return 0;
}

// Digest or signature at the end of the header, then (signed) the whole
// header encrypted as one AES-256-CBC chain with a zero IV.
int seal_header(FipHeader* h, SigningKey* k) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(h);
  uint8_t digest[32];
  if (!k) {
    sha256(bytes + kFipDigestStart, kFipUnsignedDigestOffset - kFipDigestStart, digest);
    std::memcpy(bytes + kFipUnsignedDigestOffset, digest, sizeof digest);
    return 0;
  }
  const size_t len = k->rsa()->len;
  sha256(bytes + kFipDigestStart, kFipHeaderSize - len - kFipDigestStart, digest);
  if (qvl_rsa_sign_sha256(k->rsa(), digest, bytes + kFipHeaderSize - len) != 0)
    return qvl_failed(kBootSignFailed, "", "the firmware header cannot be signed with the key");
  return 0;
}

// The image and its companions: every file of the run complete as a
// temporary before any takes its name.
struct ImageOutputs {
  qvl::OutputFile image, companions[3];
};

int write_all(qvl::OutputFile* out, const uint8_t* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, out->file()) == n ? 0 : kBootCompanionFailed;
}

}  // namespace

namespace {

// The three companions of the finished image `img` (without its trailer):
// ".usb.bl2" the first 64 KiB or the given USB BL2 ("" for none), ".usb.tpl"
// the rest, ".sd.bin" 512 fill bytes and the image.
int uboot_companions(const Bytes& img, const std::string& usb_bl2, Bytes parts[3]) {
  Bytes& bl2 = parts[0];
  bl2.assign(img.begin(), img.begin() + (img.size() < kBl2AreaSize ? img.size() : kBl2AreaSize));
  bl2.resize(kBl2AreaSize, 0);
  if (!usb_bl2.empty() && qvl_path_exists(usb_bl2) && !qvl::read_whole_file(usb_bl2, &bl2)) return kBootUsbUnreadable;
  if (img.size() > kBl2AreaSize) parts[1].assign(img.begin() + kBl2AreaSize, img.end());
  else parts[1].clear();
  parts[2].resize(kFillSize);
  for (uint8_t& b : parts[2]) b = static_cast<uint8_t>(std::rand());
  parts[2].insert(parts[2].end(), img.begin(), img.end());
  return 0;
}

}  // namespace

std::vector<std::string> qvl_boot_output_names(const std::string& image) {
  return {image, image + ".usb.bl2", image + ".usb.tpl", image + ".sd.bin"};
}

int qvl_boot_make_file_v3(const BootMakeOptions& o) {
  if (o.bl2.empty()) return qvl_failed(kBootNoBl2, "", "no --bl2 given");
  if (!qvl_path_exists(o.bl2)) return qvl_failed(kBootNoBl2, o.bl2, "--bl2: does not exist");
  SigningKey key;
  const bool signed_mode = !o.userkey.empty();
  if (signed_mode)
    if (int rc = load_signing_key(o.userkey, o.package, &key)) return rc;
  const std::string output = !o.output.empty() ? o.output : o.bl2 + (signed_mode ? ".encrypt" : ".pkg");
  std::vector<std::string> inputs = {o.bl2, o.bl30, o.bl31, o.bl32, o.bl33, o.userkey, o.bl2usb};
  if (o.reassembly) inputs.push_back(o.input);
  inputs.insert(inputs.end(), std::begin(o.ddrfw), std::end(o.ddrfw));
  if (qvl::output_names_input(qvl_boot_output_names(output), inputs)) return kBootOutputIsInput;

  Bytes hdr_bytes(sizeof(FipHeader), 0);
  FipHeader* h = reinterpret_cast<FipHeader*>(hdr_bytes.data());
  Bytes input;
  if (o.reassembly) {
    if (!qvl::read_whole_file(o.input, &input)) return qvl_failed(kBootInputUnreadable, o.input, "cannot be read");
    if (input.size() > kFipHeaderOffset)
      std::memcpy(hdr_bytes.data(), input.data() + kFipHeaderOffset,
                  std::min(kFipHeaderSize, input.size() - kFipHeaderOffset));
  } else {
    std::memcpy(h->ddr_magic, kDdrMagic, sizeof kDdrMagic);
  }
  h->toc_name = kFipTocName;
  h->serial = kFipSerial;

  Bytes img;
  if (int rc = read_given(o.bl2, &img, kBootNoBl2, kBootNoBl2)) return rc;
  // The BL2 area of an image is a whole BL2 package; a raw BL2 is signed
  // (or packaged) first.
  if (img.size() < kBl2AreaSize)
    return qvl_failed(kBootBl2Short, o.bl2,
                      "is %zu bytes, no BL2 package (65536 bytes): make one with bl2sig or bl2sig3 first",
                      img.size());
  img.resize(kBl2AreaSize);
  size_t running = kFipHeaderSize;
  if (o.reassembly) {
    if (int rc = copy_ddr_area(input, *h, &img, &running)) return rc;
  } else {
    img.resize(kBl2AreaSize + kFipHeaderSize, 0);  // the header's place
    for (const std::string& ddr : o.ddrfw)
      if (!ddr.empty())
        if (int rc = add_ddr_blob(ddr, h, &img, &running)) return rc;
  }
  for (size_t i = 0; i < kFipKeyBlocks; ++i) {
    std::memcpy(h->keys[i].uuid, kFipKeyUuid[i], 16);
    h->keys[i].offset = offsetof(FipHeader, key_blocks) + i * sizeof(FipKeyBlock);
    h->keys[i].size = sizeof(FipKeyBlock);
  }
  const std::string* parts[kFipParts] = {&o.bl30, &o.bl31, &o.bl32, &o.bl33};
  for (size_t i = 0; i < kFipParts; ++i) {
    FipTocEntry& e = h->parts[i];
    FipKeyBlock& kb = h->key_blocks[i];
    std::memcpy(e.uuid, kFipSlotKind[i]->uuid, 16);
    put_descriptor(kb.descriptor, (o.reassembly ? kReassemblyDefaults : kMakeDefaults)[i]);
    if (parts[i]->empty()) {
      // An absent part keeps its UUID with size 0 where the next one starts;
      // its key entry is cleared so the device does not look for a key.
      // (A re-signed image's part that is not carried over, such as a BL301,
      // must not keep its old size: the entry would point at another part.)
      e.offset = running;
      e.size = 0;
      std::memset(&h->keys[i], 0, sizeof h->keys[i]);
      continue;
    }
    if (int rc = add_part(i, *parts[i], signed_mode, key.key_iv, h, &img, &running)) return rc;
  }

  if (int rc = seal_header(h, signed_mode ? &key : nullptr)) return rc;
  if (signed_mode && o.reassembly)
    if (int rc = encrypt_ddr_payloads(*h, key.key_iv, &img)) return rc;
  if (signed_mode && qvl_aes_cbc_buffer(hdr_bytes.data(), hdr_bytes.size(), key.key_iv, 1) != 0)
    return kBootEncryptFailed;
  std::memcpy(img.data() + kFipHeaderOffset, hdr_bytes.data(), hdr_bytes.size());

  std::string usb_used;
  if (!o.bl2usb.empty()) {
    if (!qvl_path_exists(o.bl2usb)) return qvl_failed(kBootUsbMissing, o.bl2usb, "--bl2usb: does not exist");
    Bytes usb;
    if (!signed_mode && qvl_path_size(o.bl2usb) <= static_cast<int64_t>(kUsbBl2Max)) {
      if (!qvl::read_whole_file(o.bl2usb, &usb)) return qvl_failed(kBootUsbMissing, o.bl2usb, "cannot be read");
      // A Bl2uRecord pointing at nothing would leave a device booting from
      // USB without a first stage.
      if (usb.empty()) return qvl_failed(kBootUsbEmpty, o.bl2usb, "--bl2usb: is empty, no BL2 to boot from USB");
      if (int rc = add_usb_tail(usb, &img)) return rc;
      usb_used = o.bl2usb;
    }
  }

  // The companions hold the image without its UpgradeSignature, which is
  // appended to the image's temporary last; then all four take their names.
  Bytes companions[3];
  if (int rc = uboot_companions(img, usb_used, companions)) return rc;
  const std::vector<std::string> names = qvl_boot_output_names(output);
  ImageOutputs out;
  if (!qvl::open_output(&out.image, output, false)) return kBootOutputFailed;
  for (int i = 0; i < 3; ++i)
    if (!qvl::open_output(&out.companions[i], names[static_cast<size_t>(i) + 1], false)) return kBootCompanionFailed;
  if (std::fwrite(img.data(), 1, img.size(), out.image.file()) != img.size()) return kBootOutputFailed;
  for (int i = 0; i < 3; ++i)
    if (int rc = write_all(&out.companions[i], companions[i].data(), companions[i].size())) return rc;
  if (signed_mode && qvl_upgrade_sig_append(out.image.file(), key.package) != 0) return kBootUpgradeFailed;
  return qvl::commit_outputs({&out.image, &out.companions[0], &out.companions[1], &out.companions[2]})
             ? 0
             : kBootOutputFailed;
}
