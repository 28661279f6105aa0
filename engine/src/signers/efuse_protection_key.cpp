/*
 * Finds and loads the RSA key that protects efuse patterns, and turns its load failures into one
 * message line. The path comes from the environment variable or the user data folder. Loading
 * accepts only a file of the exact binary key size, then checks the modulus length and the full
 * private key.
 */
#include "efuse_protection_key.h"

#include <cstdlib>

#include "file_helpers.h"
#include "key_loader.h"
#include "log.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"

std::string qvl_user_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values of XDG_DATA_HOME or HOME are ignored, so the folder never depends on the
  // working directory.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/keystamp";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/keystamp";
  return "";
}

std::string qvl_efuse_key_path() {
  const char* env = std::getenv(kEfuseKeyEnv);
  // A set, non-empty variable is used even if its file does not exist; loading then returns
  // kEfuseKeyMissing.
  if (env && *env) return env;
  std::string folder = qvl_user_data_folder();
  return folder.empty() ? "" : folder + "/" + kEfuseKeyFileName;
}

int qvl_rd_load_key_internal(mbedtls_rsa_context* ctx) {
  const std::string path = qvl_efuse_key_path();
  if (path.empty() || !qvl_path_exists(path)) return kEfuseKeyMissing;
  // Only the binary key file with every component: any other size would be
  // read as a text key file and could load half a key.
  if (qvl_path_size(path) != static_cast<int64_t>(qvl::kRsaKeyFileBytes)) return kEfuseKeyBadFile;
  if (qvl_rd_load_rsa_key_file(ctx, path.c_str()) != 0) return kEfuseKeyBadFile;
  // Cleared right after the load, so the length and key checks run with the flag at 0.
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
    // Codes other than the four key codes print nothing, so callers may pass any result.
    default:
      return;
  }
  qvl_fail_text("qvl log : efuse protection key [%s] %s (set %s to name another)\n", path.c_str(), what,
                kEfuseKeyEnv);
}
