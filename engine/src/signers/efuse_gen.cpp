/*
 * Runs efsgen. It checks that the named key files exist, then takes the keymax and AES key either
 * from a key package or from a keymax file with an optional AES key file, and may add the second
 * package's m4 fields. It builds the EfusePattern, protects it with the installation's protection
 * key and writes it. When debug is "enable" it also writes the plain copy, and both output files
 * are committed together only after both are fully written. Key bytes read from files live in
 * objects owned by Sources, and the pointers into them stay valid until the run returns.
 */
#include "efuse_gen.h"

#include <mbedtls/platform_util.h>

#include <cstring>
#include <vector>

#include "efuse_pattern.h"
#include "efuse_protection_key.h"
#include "file_helpers.h"
#include "file_io.h"
#include "key_matrix.h"
#include "key_package.h"
#include "output_files.h"
#include "rsa_engine.h"

namespace {

// Holds key bytes read from a file; the destructor zeroes them on every return path, failed runs
// included.
struct Secret {
  std::vector<uint8_t> bytes;
  ~Secret() { mbedtls_platform_zeroize(bytes.data(), bytes.size()); }
};

// The size is tested on the path before reading, so a wrong-sized file returns the caller's own
// bad_size code rather than a read failure. A short read still gives kGenReadFailed.
int read_sized(const std::string& path, size_t size, int bad_size, Secret* out) {
  if (qvl_path_size(path) != static_cast<int64_t>(size)) return bad_size;
  return qvl::read_whole_file(path, &out->bytes, size) && out->bytes.size() == size ? 0 : kGenReadFailed;
}

// A package of the run, read once: it is checked and gives its fields from
// these bytes.
int read_package(const std::string& path, int bad_size, qvl::LoadedPackage* out) {
  // Same order as read_sized: the size test comes first so a wrong-sized package yields bad_size,
  // and only a read reporting kOk counts.
  if (qvl_path_size(path) != static_cast<int64_t>(kKeyPackageSize)) return bad_size;
  return out->read(path) == qvl::LoadedPackage::Read::kOk ? 0 : kGenReadFailed;
}

// The keymax and AES key of the first source that applies.
struct Sources {
  // package holds the main key package and m4 the second one. keymax and aes hold the bytes of the
  // keymax-file route.
  qvl::LoadedPackage package, m4;
  Secret keymax, aes;
  // These point into package or into keymax and aes, whichever route was taken. aes_at stays null
  // without an AES key, which leaves the AES fields and bits out of the pattern.
  const uint8_t* keymax_at = nullptr;
  const uint8_t* aes_at = nullptr;
  // The input whose name gives the default output "<name>.efuse".
  std::string named_after;
};

int choose_source(const EfsgenOptions& o, EfusePackageCheck package_check, Sources* s) {
  // The package route is taken only when the file has exactly kKeyPackageSize bytes. Because that
  // is tested here, read_package's bad_size code cannot occur, and kGenReadFailed is passed for
  // it.
  if (!o.qvluserkey.empty() && qvl_path_size(o.qvluserkey) == static_cast<int64_t>(kKeyPackageSize)) {
    int rc = read_package(o.qvluserkey, kGenReadFailed, &s->package);
    if (rc != 0) return rc;
    // A package whose check fails is refused; the run does not fall back to the keymax.
    if (package_check(&s->package) != 0) return kGenPackageRefused;
    s->keymax_at = s->package.bytes().keymax;
    s->aes_at = s->package.bytes().aes_key;
    s->named_after = o.qvluserkey;
    return 0;
  }
  // A package of another size is no error by itself: the keymax is used.
  if (o.rootkeymax.empty() || !qvl_path_exists(o.rootkeymax)) return kGenNoKeySource;
  // The keymax route. Any size other than kKeymaxSize gives kGenBadKeymaxSize.
  int rc = read_sized(o.rootkeymax, kKeymaxSize, kGenBadKeymaxSize, &s->keymax);
  if (rc != 0) return rc;
  s->keymax_at = s->keymax.bytes.data();
  s->named_after = o.rootkeymax;
  // Without an aeskey name the pattern gets no AES key. On the package route the aeskey file is
  // never read, because the package's own AES key is used.
  if (o.aeskey.empty()) return 0;
  rc = read_sized(o.aeskey, kAesKeySize, kGenBadAesKeySize, &s->aes);
  if (rc == 0) s->aes_at = s->aes.bytes.data();
  return rc;
}

}  // namespace

// Every step that can fail, except the writes themselves, runs before any output file is opened.
int qvl_efuse_gen_run(const EfsgenOptions& o, EfusePackageCheck package_check) {
  // A key file that was named but is not there must not quietly give a
  // pattern without its AES key or m4 fields.
  if (!o.aeskey.empty() && !qvl_path_exists(o.aeskey)) return kGenAesKeyMissing;
  if (!o.m4qvluserkey.empty() && !qvl_path_exists(o.m4qvluserkey)) return kGenM4Missing;

  Sources s;
  int rc = choose_source(o, package_check, &s);
  if (rc != 0) return rc;
  uint8_t root_hash[32], m4_root_hash[32];
  // The root hash comes from the keymax of whichever source was chosen; if none can be loaded, the
  // run ends with kGenBadKeymax.
  if (qvl_load_sha2_from_keymax(s.keymax_at, root_hash, true) != 0) return kGenBadKeymax;
  EfuseSources src;
  src.aes_key = s.aes_at;
  src.root_hash = root_hash;
  // The m4 package is read and checked after the main source, with its own error codes.
  // qvl_efuse_pattern_build uses its AES key and root hash only when both pointers are set.
  if (!o.m4qvluserkey.empty()) {
    rc = read_package(o.m4qvluserkey, kGenBadM4Size, &s.m4);
    if (rc != 0) return rc;
    if (package_check(&s.m4) != 0) return kGenM4Refused;
    if (qvl_load_sha2_from_keymax(s.m4.bytes().keymax, m4_root_hash, true) != 0) return kGenBadM4Keymax;
    src.m4_aes_key = s.m4.bytes().aes_key;
    src.m4_root_hash = m4_root_hash;
  }

  // Example: with qvluserkey "user.pkg" and no output, the pattern goes to "user.pkg.efuse", and
  // with debug "enable" the plain copy goes to "user.pkg.efuse.debug".
  const std::string output = o.output.empty() ? s.named_after + ".efuse" : o.output;
  const bool with_debug = o.debug == "enable";
  const std::string debug = output + ".debug";
  // An empty name is passed when no debug file is made. Refusing outputs that name an input keeps
  // a key file from being overwritten.
  if (qvl::output_names_input({output, with_debug ? debug : ""}, {o.qvluserkey, o.rootkeymax, o.aeskey, o.m4qvluserkey}))
    return kGenOutputIsInput;

  // pattern is plain key material. It is zeroized once the writes are done, on success and failure
  // alike.
  uint8_t pattern[kEfusePatternSize], protected_form[kEncryptedEfusePatternSize];
  qvl_efuse_pattern_build(src, pattern);
  qvl::RsaContext key;
  // The protection key is loaded only after all inputs are read. Its codes from
  // efuse_protection_key.h are returned as they are.
  rc = qvl_rd_load_key_internal(&key.ctx);
  if (rc == 0) rc = qvl_efuse_protect(&key.ctx, pattern, protected_form);

  // Both files are complete before either takes its name.
  qvl::OutputFile out, plain;
  // Each write is tried only while rc is still 0, so the first failure is the one kept.
  if (rc == 0 && (!qvl::open_output(&out, output, true) ||
                  fwrite(protected_form, 1, sizeof protected_form, out.file()) != sizeof protected_form))
    rc = kGenWriteFailed;
  if (rc == 0 && with_debug &&
      (!qvl::open_output(&plain, debug, true) || fwrite(pattern, 1, sizeof pattern, plain.file()) != sizeof pattern))
    rc = kGenWriteFailed;
  mbedtls_platform_zeroize(pattern, sizeof pattern);
  if (rc != 0) return rc;
  // Only the files actually opened join the commit.
  std::vector<qvl::OutputFile*> group = {&out};
  if (with_debug) group.push_back(&plain);
  return qvl::commit_outputs(group) ? 0 : kGenWriteFailed;
}
