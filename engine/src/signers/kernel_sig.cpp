#include "kernel_sig.h"
#include "log.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bl3x_key_area.h"
#include "control_block.h"
#include "file_helpers.h"
#include "file_io.h"
#include "key_matrix.h"
#include "ks_formats/android_boot_header.h"
#include "key_package.h"
#include "le_bytes.h"
#include "output_files.h"
#include "protected_part.h"
#include "result_codes.h"
#include "rsa_record.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"
#include "secure_kernel_image.h"
#include "signer_common.h"
#include "upgrade_signature.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;
using BootHeader = ksfmt::AndroidBootHeader;

constexpr uint64_t kMaxPageSize = 1u << 20;

// The checks both commands start with: the key package and the input must
// exist, the output (default "<input>.encrypt") must not be either of them.
int open_input(const KernelSigOptions& o, std::string* out_path, FilePtr* in) {
  if (o.qvluserkey.empty() || !qvl_path_exists(o.qvluserkey)) {
    qvl_fail_text("qvl log: error! Illegal key [%s]\n", o.qvluserkey.c_str());
    return kKsIllegalKey;
  }
  if (o.input.empty() || !qvl_path_exists(o.input)) {
    qvl_fail_text("qvl log: error! Illegal [%s] %s\n", "input", o.input.c_str());
    return kKsIllegalInput;
  }
  *out_path = o.output.empty() ? o.input + ".encrypt" : o.output;
  if (qvl::output_names_input({*out_path}, {o.input, o.qvluserkey})) return kKsOutputIsInput;
  in->reset(qvl::open_input(o.input));
  return *in ? 0 : kKsInputUnreadable;
}

// What the signers need from the key package, checked up front so that the
// upgrade signature cannot fail on it after the parts were written: a
// 6976-byte package, read once for the run (the parts, the trailer and the
// check of an earlier output all take it from here), whose keymax has a
// valid root matrix, the key hash of its user key, and the user key itself.
struct Package {
  uint8_t key_hash[32] = {};
  qvl::LoadedPackage loaded;
  mbedtls_rsa_context* rsa() { return loaded.user_key(); }
};

int load_package(const std::string& path, Package* p) {
  if (p->loaded.read(path) != qvl::LoadedPackage::Read::kOk)
    return qvl_failed(kKsBadPackage, path, "is no key package (%zu bytes)", kKeyPackageSize);
  uint8_t root[32];
  if (qvl_load_sha2_from_keymax(p->loaded.bytes().keymax, root, true) != 0)
    return qvl_failed(kKsBadPackage, path, "is a key package without a valid root key matrix");
  uint8_t area[kBl3xKeyAreaSize];
  if (qvl_bl3x_key_area(p->loaded, area) != 0)
    return qvl_failed(kKsKeyAreaFailed, path, "holds a user key no key area can be built from");
  std::memcpy(p->key_hash, area + kBl3xKeyHashOffset, 32);
  if (p->loaded.key_status() != 0) return qvl_failed(kKsKeyLoadFailed, path, "holds a user key that does not load");
  const size_t len = p->rsa()->len;
  return len == 128 || len == 256 || len == 512
             ? 0
             : qvl_failed(kKsKeyLoadFailed, path, "holds a %zu-bit user key, not 1024, 2048 or 4096", len * 8);
}

// The UpgradeSignature, appended as the last step of both commands to the
// finished content of the pending output (read back once for its digest).
int append_upgrade_signature(qvl::OutputFile* out, Package* package) {
  return qvl_upgrade_sig_append(out->file(), &package->loaded);
}

// True when `in` begins with a secured binary of this package: its key
// hash, a control block that opens with the package's user key and whose
// payload, with the trailer after it, lies within the file, and an upgrade
// trailer over those bytes that verifies. What follows them (the AVB footer
// a re-signed partition carries) does not make the file a new binary.
bool is_own_secured_binary(FILE* in, uint64_t size, const KernelSigOptions& o, Package* pkg) {
  uint8_t head[kSecuredBinaryHashSize + kControlBlockSize];
  if (size < sizeof head + kControlBlockSize + kUpgradeSignatureSize) return false;
  if (fseeko(in, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, in) != sizeof head) return false;
  if (std::memcmp(head, pkg->key_hash, kSecuredBinaryHashSize) != 0) return false;
  uint8_t* block = head + kSecuredBinaryHashSize;
  uint64_t length = 0;
  if (qvl_rsa_record_transform(pkg->rsa(), block, kControlBlockSize, false) == 0 && qvl_ctrl_blk_check(block) == 0)
    length = qvl::get_le32(block + offsetof(ControlBlock, payload_length));
  mbedtls_platform_zeroize(head, sizeof head);  // the opened block holds the payload's AES key
  const uint64_t span = kSecuredBinaryHashSize + kControlBlockSize + length + kUpgradeSignatureSize;
  if (length == 0 || length % kControlBlockSize != 0 || span > size) return false;
  return qvl_upgrade_sig_check_span(o.input, &pkg->loaded, span) == 0;
}

struct Part {
  uint64_t offset = 0, size = 0, protected_size = 0;
};

uint64_t round_up(uint64_t n, uint64_t to) { return (n + to - 1) / to * to; }

int sign_boot_image(const KernelSigOptions& o, bool v1) {
  std::string out_path;
  FilePtr in(nullptr, std::fclose);
  int rc = open_input(o, &out_path, &in);
  if (rc != 0) return rc;
  const int64_t file_size = qvl_file_size(in.get());
  std::vector<uint8_t> page(kBootHeaderPage, 0);
  if (file_size < static_cast<int64_t>(kBootHeaderPage) || std::fread(page.data(), 1, page.size(), in.get()) != page.size())
    return qvl_failed(kKsNotBootImage, o.input, "is shorter than a boot image header page (2048 bytes)");
  if (std::memcmp(page.data(), ksfmt::kBootMagic, sizeof ksfmt::kBootMagic) != 0)
    return qvl_failed(kKsNotBootImage, o.input, "is no Android boot image: no \"ANDROID!\" at its start");
  static const char kSecured[] = "is secured already: \"QVLSECU!\" stands in its header (sign the unsecured image)";
  if (!v1 && std::memcmp(page.data() + kSecureAreaClassicAt, "QVLSECU!", 8) == 0)
    return qvl_failed(kKsAlreadySecured, o.input, "%s", kSecured);
  if (v1) {
    char marker[8] = {};
    if (std::fread(marker, 1, sizeof marker, in.get()) == sizeof marker && std::memcmp(marker, "QVLSECU!", 8) == 0)
      return qvl_failed(kKsAlreadySecured, o.input, "%s", kSecured);
  }

  // The parts, located with the image's own page size.
  const uint64_t page_size = qvl::get_le32(page.data() + offsetof(BootHeader, page_size));
  if (page_size < kBootHeaderPage || page_size > kMaxPageSize || (page_size & (page_size - 1)) != 0) {
    qvl_fail_text("qvl log: error! Illegal page size 0x%llx [%s]\n", static_cast<unsigned long long>(page_size),
                o.input.c_str());
    return kKsBadPageSize;
  }
  Part parts[kSecureParts];
  const size_t size_at[kSecureParts] = {offsetof(BootHeader, kernel_size), offsetof(BootHeader, ramdisk_size),
                                        offsetof(BootHeader, second_size)};
  uint64_t at = page_size;
  for (size_t i = 0; i < kSecureParts; ++i) {
    parts[i].offset = at;
    parts[i].size = qvl::get_le32(page.data() + size_at[i]);
    if (parts[i].size != 0 && parts[i].offset + parts[i].size > static_cast<uint64_t>(file_size)) {
      qvl_fail_text("qvl log: error! part %zu of [%s] lies outside the file\n", i, o.input.c_str());
      return kKsPartOutsideFile;
    }
    at += round_up(parts[i].size, page_size);
  }
  if (parts[0].size == 0) return qvl_failed(kKsNoKernel, o.input, "holds no kernel (kernel size 0)");
  if (!v1) {
    for (size_t i = kClassicSignedBytes; i < kBootHeaderPage; ++i)
      if (page[i] != 0)
        return qvl_failed(kKsHeaderTailNotZero, o.input, "has non-zero bytes at header offset %zu, where the "
                          "secure area goes", i);
  }

  Package pkg;
  rc = load_package(o.qvluserkey, &pkg);
  if (rc != 0) return rc;
  const size_t key_len = pkg.rsa()->len;

  // The header area, complete before any part is protected: its part records
  // depend only on the sizes.
  std::vector<uint8_t> header(v1 ? kBootV1HeaderArea : kBootHeaderPage, 0);
  std::memcpy(header.data(), page.data(), kBootHeaderPage);
  SecureArea area;
  std::memset(&area, 0, sizeof area);
  const size_t area_at = v1 ? kSecureAreaV1At : kSecureAreaClassicAt;
  std::memcpy(&area, header.data() + area_at, sizeof area);  // absent records keep what is there
  std::memcpy(area.marker, "QVLSECU!", 8);
  area.version = kSecureAreaVersion;
  qvl::local_stamp16(area.stamp);
  uint64_t out_offset = kBootHeaderPage;
  uint32_t count = 0;
  for (size_t i = 0; i < kSecureParts; ++i) {
    Part& p = parts[i];
    p.protected_size = p.size ? qvl_part_protected_size(p.size, kBootHeaderPage) : 0;
    if (out_offset + p.protected_size > UINT32_MAX) return kKsTooLarge;
    qvl::put_le32(header.data() + size_at[i], static_cast<uint32_t>(p.protected_size));
    if (p.size != 0) {
      SecurePartRecord& r = area.parts[i];
      std::memset(&r, 0, sizeof r);
      r.offset = static_cast<uint32_t>(out_offset);
      r.plain_size = static_cast<uint32_t>(p.size);
      r.protected_size = static_cast<uint32_t>(p.protected_size);
      r.page_size = static_cast<uint32_t>(page_size);
      r.protected_size2 = r.protected_size;
      std::memcpy(r.key_hash, pkg.key_hash, sizeof r.key_hash);
      ++count;
    }
    out_offset += p.protected_size;
  }
  area.part_count = v1 ? kSecureParts : count;
  std::memcpy(header.data() + area_at, &area, sizeof area);
  const size_t signed_bytes = v1 ? kV1SignedBytes : kClassicSignedBytes;
  uint8_t digest[32];
  mbedtls_sha256_ret(header.data(), signed_bytes, digest, 0);
  if (qvl::sign_digest_checked(pkg.rsa(), digest, header.data() + signed_bytes) != 0) return kKsSignFailed;
  qvl::fill_rand(header.data() + signed_bytes + key_len, 512 - key_len);

  // Parts at their record offsets; the classic page goes first, the 4096-byte
  // area of the v1 form over the kernel's first 2048 bytes, which move to
  // the end.
  qvl::OutputFile out;
  if (!qvl::open_output(&out, out_path, false)) return kKsOutputFailed;
  FILE* f = out.file();
  if (!v1 && std::fwrite(header.data(), 1, header.size(), f) != header.size()) return kKsOutputFailed;
  uint64_t part_at = kBootHeaderPage;
  for (size_t i = 0; i < kSecureParts; ++i) {
    if (parts[i].size == 0) continue;
    rc = qvl_write_protected_part(in.get(), parts[i].offset, parts[i].size, kBootHeaderPage, pkg.rsa(), f, part_at);
    if (rc != 0) return kKsPartFailed + static_cast<int>(i);
    part_at += parts[i].protected_size;
  }
  if (v1) {
    std::vector<uint8_t> kernel_head(kBootHeaderPage);
    if (fseeko(f, kBootHeaderPage, SEEK_SET) != 0 ||
        std::fread(kernel_head.data(), 1, kernel_head.size(), f) != kernel_head.size() ||
        fseeko(f, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), f) != header.size() ||
        fseeko(f, 0, SEEK_END) != 0 || std::fwrite(kernel_head.data(), 1, kernel_head.size(), f) != kernel_head.size())
      return kKsOutputFailed;
  }
  rc = append_upgrade_signature(&out, &pkg);
  if (rc != 0) return kKsUpgradeFailed;
  return qvl::commit_output(&out) ? 0 : kKsOutputFailed;
}

}  // namespace

int is_android_9_img(const char* path) {
  if (!path) return 0;
  FilePtr f(qvl::open_input(path), std::fclose);
  uint8_t head[sizeof(BootHeader)];
  if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head) return 0;
  return qvl::get_le32(head + offsetof(BootHeader, header_version)) == 1 ? 1 : 0;
}

int qvl_img_sig_file_android9(const KernelSigOptions& o) { return sign_boot_image(o, true); }

int qvl_img_sig_file(const KernelSigOptions& o) {
  if (is_android_9_img(o.input.c_str()) == 1) return qvl_img_sig_file_android9(o);
  return sign_boot_image(o, false);
}

int qvl_bin_sig_file(const KernelSigOptions& o) {
  std::string out_path;
  FilePtr in(nullptr, std::fclose);
  int rc = open_input(o, &out_path, &in);
  if (rc != 0) return rc;
  const int64_t size = qvl_file_size(in.get());
  if (size <= 0) return qvl_failed(kKsInputUnreadable, o.input, "is empty or cannot be read");
  if (qvl_part_protected_size(static_cast<uint64_t>(size), 1) + 32 > UINT32_MAX) return kKsTooLarge;
  Package pkg;
  rc = load_package(o.qvluserkey, &pkg);
  if (rc != 0) return rc;
  if (is_own_secured_binary(in.get(), static_cast<uint64_t>(size), o, &pkg)) {
    qvl_fail_text("qvl log: error! [%s] is a secured binary of this key package already\n", o.input.c_str());
    return kKsAlreadySecuredBinary;
  }

  // The whole input is the payload, also when it happens to begin with an
  // ImageInfoHeader magic: a binary is protected as it is.
  qvl::OutputFile out;
  if (!qvl::open_output(&out, out_path, false)) return kKsOutputFailed;
  if (std::fwrite(pkg.key_hash, 1, kSecuredBinaryHashSize, out.file()) != kSecuredBinaryHashSize)
    return kKsOutputFailed;
  rc = qvl_write_protected_part(in.get(), 0, static_cast<uint64_t>(size), 1, pkg.rsa(), out.file(),
                                kSecuredBinaryHashSize);
  if (rc != 0) return kKsPartFailed;
  rc = append_upgrade_signature(&out, &pkg);
  if (rc != 0) {
    std::printf("qvl log : upg fail with Ln=%d\n", rc);
    return kKsUpgradeFailed;
  }
  return qvl::commit_output(&out) ? 0 : kKsOutputFailed;
}
