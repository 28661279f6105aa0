#include "efuse_protection_key.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "file_helpers.h"
#include "key_loader.h"
#include "log.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"

namespace {

std::string engine_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace

std::string qvl_efuse_key_path() {
  const char* env = std::getenv(kEfuseKeyEnv);
  if (env && *env) return env;
  std::string folder = engine_folder();
  return folder.empty() ? "" : folder + "/" + kEfuseKeyFileName;
}

int qvl_rd_load_key_internal(mbedtls_rsa_context* ctx) {
  const std::string path = qvl_efuse_key_path();
  if (path.empty() || !qvl_path_exists(path)) return kEfuseKeyMissing;
  // Only the binary key file with every component: any other size would be
  // read as a text key file and could load half a key.
  if (qvl_path_size(path) != static_cast<int64_t>(qvl::kRsaKeyFileBytes)) return kEfuseKeyBadFile;
  if (qvl_rd_load_rsa_key_file(ctx, path.c_str()) != 0) return kEfuseKeyBadFile;
  g_nMX_RSA_keyFormat = 0;
  if (ctx->len != kEfuseKeyBytes) return kEfuseKeyBadLength;
  if (qvl_rsa_key_check(ctx, 0) != 0) return kEfuseKeyUnusable;
  return 0;
}

void qvl_efuse_key_report(int code) {
  const std::string path = qvl_efuse_key_path();
  const char* what = "cannot be used";
  switch (code) {
    case kEfuseKeyMissing:
      what = "not found";
      break;
    case kEfuseKeyBadFile:
      what = "is no 4680-byte RSA key file";
      break;
    case kEfuseKeyBadLength:
      what = "is no 2048-bit key";
      break;
    case kEfuseKeyUnusable:
      what = "has no working private key";
      break;
    default:
      return;
  }
  qvl_fail_text("qvl log : efuse protection key [%s] %s (set %s or put %s beside the engine)\n", path.c_str(), what, kEfuseKeyEnv,
          kEfuseKeyFileName);
}
