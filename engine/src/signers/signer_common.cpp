/*
 * Implements the helpers every signer shares. SigningKey holds either a package's user key or one
 * loaded from a file. sign_digest_checked signs and then verifies. The two read_package_aes_key
 * forms take the AES key from memory or from a file that must be a whole key package.
 * check_named_key_file vets a key file named by an option before it is used. fill_rand and
 * local_stamp16 make filler and time-stamp bytes from std::rand. File reads of an AES key go
 * through qvl_read_aes_key_source, which takes the last 32 bytes of a file of either accepted
 * size.
 */
#include "signer_common.h"
#include "log.h"

#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "file_io.h"
#include "file_helpers.h"
#include "key_loader.h"
#include "key_package.h"
#include "pkcs1_sign.h"

namespace qvl {

int SigningKey::load(LoadedPackage* package, const std::string& path) {
  package_ = package;
  // package_ is set first, so ctx() returns the package's key even when that package's load
  // failed; with a package the file at `path` is never opened.
  return package ? package->key_status() : qvl_rd_load_rsa_key_file(&own_.ctx, path.c_str());
}

int sign_digest_checked(mbedtls_rsa_context* ctx, const uint8_t digest[32], uint8_t* sig) {
  int rc = qvl_rsa_sign_sha256(ctx, digest, sig);
  if (rc != 0) return rc;
  // The public-half check of the fresh signature returns its own code, so a key whose halves do
  // not match fails here instead of reaching the output.
  return mbedtls_rsa_pkcs1_verify(ctx, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA256, 32, digest, sig);
}

PackageAesKey read_package_aes_key(const std::string& path, uint8_t out[32]) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(qvl::open_input(path), std::fclose);
  // The size is measured on an open stream; the key itself is read by reopening the path below.
  if (!f || fseeko(f.get(), 0, SEEK_END) != 0) return PackageAesKey::kUnreadable;
  const off_t size = ftello(f.get());
  // Only the package size passes here, although qvl_read_aes_key_source would also take a 32-byte
  // file.
  if (size != static_cast<off_t>(kKeyPackageSize)) {
    qvl_fail_text("qvl log: error! [%s] carries no AES key: only a key package (%zu bytes) does\n", path.c_str(),
                kKeyPackageSize);
    return PackageAesKey::kNotPackage;
  }
  // A package's AES key is its last 32 bytes, as the AES-key readers take it.
  static_assert(kPackageAesKeyOffset + kPackageAesKeySize == kKeyPackageSize, "the AES key ends the package");
  return qvl_read_aes_key_source(path, out) == 0 ? PackageAesKey::kOk : PackageAesKey::kUnreadable;
}

PackageAesKey read_package_aes_key(const LoadedPackage* package, const std::string& path, uint8_t out[32]) {
  if (!package) return read_package_aes_key(path, out);
  std::memcpy(out, package->bytes().aes_key, kPackageAesKeySize);
  return PackageAesKey::kOk;
}

NamedKeyFile check_named_key_file(const char* option, const std::string& path, std::vector<int64_t> sizes) {
  // Non-blocking, so a FIFO given by mistake cannot hold the run here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means a leading part of the path is not a directory, so the file is reported as
    // missing rather than unreadable.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    qvl_fail_text("qvl log: error! --%s [%s] %s\n", option, path.c_str(),
                missing ? "does not exist" : "cannot be read");
    return missing ? NamedKeyFile::kMissing : NamedKeyFile::kUnreadable;
  }
  struct stat st;
  const bool stat_ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!stat_ok) {
    qvl_fail_text("qvl log: error! --%s [%s] cannot be read\n", option, path.c_str());
    return NamedKeyFile::kUnreadable;
  }
  // An empty list accepts any size.
  if (sizes.empty()) return NamedKeyFile::kOk;
  std::string allowed;
  for (int64_t size : sizes) {
    if (static_cast<int64_t>(st.st_size) == size) return NamedKeyFile::kOk;
    // For sizes {416, 2264} and a 100-byte file the message ends "is 100 bytes, not 416 or 2264".
    allowed += (allowed.empty() ? "" : " or ") + std::to_string(size);
  }
  qvl_fail_text("qvl log: error! --%s [%s] is %lld bytes, not %s\n", option, path.c_str(),
              static_cast<long long>(st.st_size), allowed.c_str());
  return NamedKeyFile::kBadSize;
}

void fill_rand(uint8_t* p, size_t n) {
  // Each byte keeps only the low 8 bits of a rand() value.
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(std::rand());
}

void local_stamp16(char out[16]) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[40];
  // Every field fits its width (the year is taken modulo 10000, the random part is 0..63), so the
  // text is exactly 16 characters and the copy leaves out the terminator.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, std::rand() % 64);
  std::memcpy(out, text, 16);
}

}  // namespace qvl

int qvl_read_aes_key_source(const std::string& path, uint8_t key[kAesKeySize]) {
  int64_t size = qvl_path_size(path);
  if (size < 0) return kAesKeyMissing;
  if (size != static_cast<int64_t>(kAesKeySize) && size != static_cast<int64_t>(kKeyPackageSize))
    return kAesKeyBadSize;
  FILE* f = qvl::open_input(path);
  if (!f) return kAesKeyReadFailed;
  // The key is read from offset size - 32: 0 for a 32-byte AesKeyFile, 6944 for a 6976-byte
  // package.
  int rc = fseeko(f, size - static_cast<off_t>(kAesKeySize), SEEK_SET) == 0 &&
                   fread(key, 1, kAesKeySize, f) == kAesKeySize
               ? 0
               : kAesKeyReadFailed;
  fclose(f);
  // A failed read leaves no partial key bytes in the caller's buffer.
  if (rc != 0) mbedtls_platform_zeroize(key, kAesKeySize);
  return rc;
}
