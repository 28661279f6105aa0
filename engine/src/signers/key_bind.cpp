#include "key_bind.h"
#include "log.h"

#include <mbedtls/platform_util.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "file_helpers.h"
#include "file_io.h"
#include "keymax.h"
#include "output_files.h"
#include "rsa_key_file.h"
#include "signer_common.h"
#include "strong_random.h"

namespace {

struct WipedPackage {
  KeyPackage p;
  WipedPackage() { std::memset(&p, 0, sizeof p); }
  ~WipedPackage() { mbedtls_platform_zeroize(&p, sizeof p); }
};

// The user key's bytes as the package holds them: a binary key file of 4680
// bytes as it is, a three-record file zero-padded to 4680, and the user key
// of a package given as the user key (its first 4680 bytes). Text and other
// forms would leave a package whose first records are no key.
int read_user_key(const std::string& ukey, uint8_t out[kPackageUserKeySize]) {
  const int64_t size = qvl_path_size(ukey);
  if (size != static_cast<int64_t>(qvl::kRsaKeyFileBytes) && size != static_cast<int64_t>(kKeyPackageSize) &&
      size != static_cast<int64_t>(qvl::kThreeRecordShortBytes) &&
      size != static_cast<int64_t>(qvl::kThreeRecordLongBytes))
    return kBndBadUserKeySize;
  std::vector<unsigned char> data;
  if (!qvl::read_whole_file(ukey, &data, static_cast<size_t>(size)) || data.size() != static_cast<size_t>(size)) return kBndUserKeyUnreadable;
  std::memcpy(out, data.data(), data.size() < kPackageUserKeySize ? data.size() : kPackageUserKeySize);
  mbedtls_platform_zeroize(data.data(), data.size());
  return 0;
}

}  // namespace

std::string qvl_key_bind_default_name(const std::string& ukey, const std::string& rootkeymax,
                                      const std::string& aeskey, const uint8_t tag[2]) {
  std::string third = aeskey;
  if (third.empty()) {
    char hex[8];
    snprintf(hex, sizeof hex, "%02X-%02X", tag[0], tag[1]);
    third = hex;
  }
  return ukey + "-" + rootkeymax + "-" + third + ".key";
}

int qvl_key_bind_run(const std::string& ukey, const std::string& rootkeymax, const std::string& aeskey,
                     const std::string& output) {
  if (ukey.empty() || !qvl_path_exists(ukey)) {
    qvl_fail_text("qvl log: error! v3 Illegal input %s\n", "ukey");
    return kBndNoUserKey;
  }
  if (rootkeymax.empty() || !qvl_path_exists(rootkeymax)) {
    qvl_fail_text("qvl log: error! v3 Illegal input %s\n", "rootkeymax");
    return kBndNoKeymax;
  }
  // Only a whole keymax makes a package a reader accepts (a 416-byte matrix
  // pair would pass the key check and give a 5128-byte file).
  if (qvl_path_size(rootkeymax) != static_cast<int64_t>(kKeymaxSize)) return kBndBadKeymaxSize;
  int rc = qvl_sig_key_check_v3(rootkeymax, ukey, false, nullptr);
  if (rc != 0) return rc;

  WipedPackage pkg;
  rc = read_user_key(ukey, pkg.p.user_key);
  if (rc != 0) return rc;
  std::vector<unsigned char> keymax;
  if (!qvl::read_whole_file(rootkeymax, &keymax, kKeymaxSize) || keymax.size() != kKeymaxSize) return kBndKeymaxUnreadable;
  std::memcpy(pkg.p.keymax, keymax.data(), kKeymaxSize);

  StrongRandom rng;
  if (rng.seed("qvl_key_bind") != 0 || rng.fill(pkg.p.aes_key, kPackageAesKeySize) != 0) return kBndRandomFailed;
  if (!aeskey.empty()) {
    // The operator's key is the one burned into the efuses: a package that
    // silently held a generated one instead would not match the device.
    switch (qvl::check_named_key_file("aeskey", aeskey, {kAesKeySize, kKeyPackageSize})) {
      case qvl::NamedKeyFile::kOk: break;
      case qvl::NamedKeyFile::kMissing: return kBndAesKeyMissing;
      case qvl::NamedKeyFile::kBadSize: return kBndAesKeyBadSize;
      default: return kBndAesKeyUnreadable;
    }
    switch (qvl_read_aes_key_source(aeskey, pkg.p.aes_key)) {
      case 0:
        break;
      case kAesKeyBadSize:
        return kBndAesKeyBadSize;
      default:
        return kBndAesKeyUnreadable;
    }
  }

  std::string out_path = output;
  if (out_path.empty()) {
    uint8_t tag[2];
    if (rng.fill(tag, sizeof tag) != 0) return kBndRandomFailed;
    out_path = qvl_key_bind_default_name(ukey, rootkeymax, aeskey, tag);
  }
  if (qvl::output_names_input({out_path}, {ukey, rootkeymax, aeskey}))
    return kBndOutputIsInput;
  static_assert(sizeof pkg.p == kKeyPackageSize, "the package is written whole");
  qvl::OutputFile out;
  if (!qvl::open_output(&out, out_path, true)) return kBndOutputFailed;
  if (fwrite(&pkg.p, 1, sizeof pkg.p, out.file()) != sizeof pkg.p) return kBndOutputFailed;
  if (qvl_file_size(out.file()) != static_cast<int64_t>(kKeyPackageSize)) return kBndBadTotal;
  return qvl::commit_output(&out) ? 0 : kBndOutputFailed;
}

int qvl_key_blob_check(const std::string& package, const std::string& keymax, bool expect_v3,
                       qvl::LoadedPackage* read_into) {
  if (package.empty() || !qvl_path_exists(package)) return kBlobCheckNoPackage;
  qvl::LoadedPackage own;
  qvl::LoadedPackage* loaded = read_into ? read_into : &own;
  // Every reader takes a package by its exact size; anything else is no package.
  if (loaded->read(package) != qvl::LoadedPackage::Read::kOk) return kBlobCheckUnreadable;
  return qvl_key_blob_check(loaded, keymax, expect_v3);
}

int qvl_key_blob_check(qvl::LoadedPackage* package, const std::string& keymax, bool expect_v3) {
  const uint8_t* matrices = package->bytes().keymax;
  std::vector<unsigned char> separate;
  if (!keymax.empty() && qvl_path_size(keymax) == static_cast<int64_t>(kKeymaxSize)) {
    if (!qvl::read_whole_file(keymax, &separate, kKeymaxSize) || separate.size() != kKeymaxSize) return kBlobCheckUnreadable;
    matrices = separate.data();
  }
  bool v2 = false;
  if (qvl_package_key_listed(matrices, kKeymaxSize, package, false, &v2) != 0) return kBlobCheckNoMatch;
  const char* name = package->path().c_str();
  if (v2 && expect_v3) {
    qvl_fail_text("qvl log : ERROR ! key file [%s] is v2 but used as v3!\n", name);
    return kBlobCheckIsV2;
  }
  if (!v2 && !expect_v3) {
    qvl_fail_text("qvl log : key file [%s] is v3 but used as v2\n", name);
    return kBlobCheckIsV3;
  }
  return 0;
}
