#include "upgrade_signature.h"
#include "log.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "control_block.h"
#include "file_helpers.h"
#include "file_io.h"
#include "key_loader.h"
#include "key_matrix.h"
#include "key_package.h"
#include "loaded_package.h"
#include "output_files.h"
#include "rsa_engine.h"
#include "rsa_record.h"
#include "same_file.h"
#include "strong_random.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

struct Record {
  uint8_t bytes[kUpgradeSignatureSize] = {};
  ~Record() { mbedtls_platform_zeroize(bytes, sizeof bytes); }
};

// Three random bytes whose AND is not zero, so none of them is zero.
int fill_random(Record* rec) {
  uint8_t r[3];
  do {
    if (qvl_strong_random("qvl_upgrade_sig", r, sizeof r) != 0) return kUpgRandomFailed;
  } while ((r[0] & r[1] & r[2]) == 0);
  for (int i = 0; i < 3; ++i) rec->bytes[kUpgradeRandomOffsets[i]] = r[i];
  return 0;
}

// The package's keymax root-key hash and AES key into the record.
int package_fields(const KeyPackage& package, Record* rec) {
  std::memcpy(rec->bytes + kUpgradeAesKeyOffset, package.aes_key, kPackageAesKeySize);
  return qvl_load_sha2_from_keymax(package.keymax, rec->bytes + kUpgradeRootHashOffset, true) == 0 ? 0 : kUpgBadKeymax;
}

int content_digest(FILE* f, uint64_t length, Record* rec) {
  if (length % 16 != 0) return kUpgNotAligned;
  if (fseeko(f, 0, SEEK_SET) != 0) return kUpgReadFailed;
  if (length == 0) {  // the digest of nothing: qvl_file_sha2 reads 0 as "the rest"
    return mbedtls_sha256_ret(nullptr, 0, rec->bytes + kUpgradeDigestOffset, 0) == 0 ? 0 : kUpgReadFailed;
  }
  return qvl_file_sha2(f, rec->bytes + kUpgradeDigestOffset, length) == 0 ? 0 : kUpgReadFailed;
}

int append(FILE* f, uint64_t size, mbedtls_rsa_context* key, Record* rec) {
  int rc = content_digest(f, size, rec);
  if (rc != 0) return rc;
  Record plain;
  std::memcpy(plain.bytes, rec->bytes, sizeof plain.bytes);
  if (qvl_rsa_record_transform(key, rec->bytes, sizeof rec->bytes, true) != 0) return kUpgRsaFailed;
  // A package whose user key has no working private half would give a
  // trailer that no device accepts: read it back before it is written.
  Record back;
  std::memcpy(back.bytes, rec->bytes, sizeof back.bytes);
  if (qvl_rsa_record_transform(key, back.bytes, sizeof back.bytes, false) != 0 ||
      std::memcmp(back.bytes, plain.bytes, sizeof back.bytes) != 0)
    return kUpgRsaFailed;
  if (fseeko(f, static_cast<off_t>(size), SEEK_SET) == 0 &&
      fwrite(rec->bytes, 1, sizeof rec->bytes, f) == sizeof rec->bytes && fflush(f) == 0)
    return 0;
  // Take back whatever part of the trailer reached the file.
  clearerr(f);
  if (ftruncate(fileno(f), static_cast<off_t>(size)) != 0) std::printf("qvl log: cannot restore the image size!\n");
  return kUpgWriteFailed;
}

int check(FILE* f, uint64_t size, mbedtls_rsa_context* key, Record* rec) {
  if (size < kUpgradeSignatureSize) return kUpgTooShort;
  const uint64_t content = size - kUpgradeSignatureSize;
  Record stored;
  if (fseeko(f, static_cast<off_t>(content), SEEK_SET) != 0 ||
      fread(stored.bytes, 1, sizeof stored.bytes, f) != sizeof stored.bytes)
    return kUpgReadFailed;
  if (qvl_rsa_record_transform(key, stored.bytes, sizeof stored.bytes, false) != 0) {
    qvl_fail_text("qvl log: RSA key corrupt!\n");
    return kUpgRsaFailed;
  }
  int rc = content_digest(f, content, rec);
  if (rc != 0) return rc;
  const UpgradeMismatch m =
      qvl_upgrade_record_compare(stored.bytes, rec->bytes + kUpgradeDigestOffset, rec->bytes + kUpgradeRootHashOffset,
                                 rec->bytes + kUpgradeAesKeyOffset);
  if (m == UpgradeMismatch::kNone) return 0;
  std::fputs(qvl_upgrade_mismatch_line(m), stdout);
  switch (m) {
    case UpgradeMismatch::kControl: return kUpgBadControl;
    case UpgradeMismatch::kContent: return kUpgBadContent;
    case UpgradeMismatch::kRootKey: return kUpgBadRootKey;
    default: return kUpgBadAesKey;
  }
}

}  // namespace

UpgradeMismatch qvl_upgrade_record_compare(const uint8_t plain[kUpgradeSignatureSize],
                                           const uint8_t content_digest[32], const uint8_t root_hash[32],
                                           const uint8_t aes_key[32]) {
  static const uint8_t zero[kUpgradeZeroBytes] = {};
  struct Field {
    size_t at, n;
    const uint8_t* want;
    UpgradeMismatch m;
  };
  const Field fields[] = {
      {0, kUpgradeZeroBytes, zero, UpgradeMismatch::kControl},
      {kUpgradeDigestOffset, 32, content_digest, UpgradeMismatch::kContent},
      {kUpgradeRootHashOffset, 32, root_hash, UpgradeMismatch::kRootKey},
      {kUpgradeAesKeyOffset, 32, aes_key, UpgradeMismatch::kAesKey},
  };
  for (const Field& f : fields)
    if (std::memcmp(plain + f.at, f.want, f.n) != 0) return f.m;
  return UpgradeMismatch::kNone;
}

const char* qvl_upgrade_mismatch_line(UpgradeMismatch m) {
  switch (m) {
    case UpgradeMismatch::kControl: return "qvl log: control block corrupt!\n";
    case UpgradeMismatch::kContent: return "qvl log: IMG corrupt!\n";
    case UpgradeMismatch::kRootKey: return "qvl log: RSA root key corrupt!\n";
    case UpgradeMismatch::kAesKey: return "qvl log: AES key corrupt!\n";
    default: return "";
  }
}

namespace {

// What every entry point needs of the package: its user key, able to split
// the record into whole pieces, and the record with the package's fields.
struct UpgradeKey {
  qvl::LoadedPackage own;  // a package named by path, read for this trailer
  qvl::LoadedPackage* package = nullptr;
  Record rec;
  mbedtls_rsa_context* key() { return package->user_key(); }
};

int read_upgrade_package(const std::string& path, qvl::LoadedPackage* package) {
  if (path.empty() || !qvl_path_exists(path)) return kUpgNoPackage;
  if (qvl_path_size(path) != static_cast<int64_t>(kKeyPackageSize)) return kUpgBadPackageSize;
  switch (package->read(path)) {
    case qvl::LoadedPackage::Read::kOk: return 0;
    case qvl::LoadedPackage::Read::kNotPackage: return kUpgBadPackageSize;
    default: return kUpgKeyLoadFailed;
  }
}

// `given`: the package the run has read already; without it the one at
// `path` is read.
int load_upgrade_key(qvl::LoadedPackage* given, const std::string& path, UpgradeKey* k) {
  int rc = fill_random(&k->rec);
  if (rc != 0) return rc;
  if (!given) {
    if ((rc = read_upgrade_package(path, &k->own)) != 0) return rc;
    given = &k->own;
  }
  k->package = given;
  if (given->key_status() != 0) return kUpgKeyLoadFailed;
  // The record must split into whole pieces of the key: 1024, 2048 or 4096 bits.
  const size_t len = k->key()->len;
  if (len == 0 || kUpgradeSignatureSize % len != 0) return kUpgKeyLoadFailed;
  return package_fields(given->bytes(), &k->rec);
}

// Both entry points: the trailer appended to the whole image, or checked as
// the last 512 bytes of its first `span` bytes (the whole file when span < 0),
// with the package `given` or else the one at `package`.
int upgrade_sig(const std::string& image, qvl::LoadedPackage* given, const std::string& package, bool check_mode,
                int64_t span) {
  if (image.empty() || !qvl_path_exists(image)) return kUpgNoImage;
  if (!given && (package.empty() || !qvl_path_exists(package))) return kUpgNoPackage;
  // Appending to the package would destroy it; checking it is meaningless.
  if (ksio::SameFile(image, package)) {
    qvl_fail_text("qvl log: error! The image [%s] is the key package [%s]\n", image.c_str(), package.c_str());
    return kUpgImageIsPackage;
  }
  UpgradeKey k;
  int rc = load_upgrade_key(given, package, &k);
  if (rc != 0) return rc;

  FilePtr f(qvl::open_input(image), fclose);
  if (!f) return kUpgOpenFailed;
  int64_t size = qvl_file_size(f.get());
  if (size < 0) return kUpgReadFailed;
  if (span >= 0) {
    if (span > size) return kUpgTooShort;
    size = span;
  }
  if (check_mode) return check(f.get(), static_cast<uint64_t>(size), k.key(), &k.rec);
  // The signed image takes the image's name only when it is complete: a
  // copy with the trailer, renamed over it, so that a failure or a second
  // run at the same time never leaves a half or a doubled trailer.
  qvl::OutputFile out;
  if (!qvl::open_output(&out, image, false)) return kUpgOpenFailed;
  if (size > 0 && qvl_file_copy(f.get(), out.file(), static_cast<uint64_t>(size)) != 0) return kUpgReadFailed;
  rc = append(out.file(), static_cast<uint64_t>(size), k.key(), &k.rec);
  if (rc != 0) return rc;
  return qvl::commit_output(&out) ? 0 : kUpgWriteFailed;
}

int append_to(FILE* image, qvl::LoadedPackage* given, const std::string& package) {
  UpgradeKey k;
  int rc = load_upgrade_key(given, package, &k);
  if (rc != 0) return rc;
  const int64_t size = qvl_file_size(image);
  if (size < 0) return kUpgReadFailed;
  return append(image, static_cast<uint64_t>(size), k.key(), &k.rec);
}

int check_span(const std::string& image, qvl::LoadedPackage* given, const std::string& package, uint64_t span) {
  if (span > static_cast<uint64_t>(INT64_MAX)) return kUpgTooShort;
  return upgrade_sig(image, given, package, true, static_cast<int64_t>(span));
}

}  // namespace

int qvl_upgrade_sig_append(FILE* image, qvl::LoadedPackage* package) {
  return append_to(image, package, package->path());
}

int qvl_upgrade_sig_file(const std::string& image, const std::string& package, const std::string& option) {
  return upgrade_sig(image, nullptr, package, option == "chk", -1);
}

int qvl_upgrade_sig_check_span(const std::string& image, qvl::LoadedPackage* package, uint64_t span) {
  return check_span(image, package, package->path(), span);
}
