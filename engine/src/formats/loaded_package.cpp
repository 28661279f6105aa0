/*
 * Implements LoadedPackage. read() takes a whole package file into memory once and loads the user
 * key from its leading eight records. The destructor wipes both the package bytes and the record
 * copy.
 */
#include "loaded_package.h"

#include <mbedtls/platform_util.h>

#include <cstring>
#include <vector>

#include "file_io.h"
#include "key_loader.h"

namespace qvl {

static_assert(sizeof(KeyPackage::user_key) >= kKeyRecordsBytes, "the user key's eight records lead the package");

LoadedPackage::~LoadedPackage() {
  mbedtls_platform_zeroize(&package_, sizeof package_);
  mbedtls_platform_zeroize(records_, sizeof records_);
}

LoadedPackage::Read LoadedPackage::read(const std::string& path) {
  path_ = path;
  // Reset first, so a failed read never reports the status of a package read earlier.
  key_status_ = kKeyLoadNoFile;
  std::vector<unsigned char> data;
  if (!read_whole_file(path, &data, kKeyPackageSize)) return Read::kUnreadable;
  const bool package = data.size() == kKeyPackageSize;
  if (package) {
    std::memcpy(&package_, data.data(), kKeyPackageSize);
    std::memcpy(records_, data.data(), kKeyRecordsBytes);
  }
  mbedtls_platform_zeroize(data.data(), data.size());
  // A file of any other size leaves package_ and records_ as they were, and the temporary copy is
  // already wiped.
  if (!package) return Read::kNotPackage;
  key_status_ = qvl_load_rsa_key_records(&key_.ctx, records_);
  return Read::kOk;
}

mbedtls_rsa_context* LoadedPackage::user_key() {
  g_nMX_RSA_keyFormat = 1;
  return &key_.ctx;
}

}  // namespace qvl
