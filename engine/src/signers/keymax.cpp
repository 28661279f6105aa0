/*
 * Finds a key in a root or user key matrix, and builds and signs the keymax from eight key files.
 * matrix_of picks a matrix out of a pair or keymax buffer, full_key_check requires a full private
 * key, and listed compares the key's hash entry with the matrix. match_entry chains these three
 * for a key file. qvl_package_key_listed does the same for a package already read, trying the v2
 * hash before the v3 one. qvl_key_max_sig_v3 builds the pair, confirms that the signing key is in
 * its root matrix to get its position, signs in memory and only then writes the output.
 */
#include "keymax.h"

#include <cstdio>
#include <cstring>

#include "file_helpers.h"
#include "file_io.h"
#include "key_entry_forms.h"
#include "key_loader.h"
#include "log.h"
#include "output_files.h"
#include "rsa_engine.h"
#include "signed_container.h"

namespace {

// The root or user matrix of a 416-byte pair or a 2264-byte keymax.
int matrix_of(const uint8_t* matrices, size_t size, bool root, KeyMatrix* m) {
  if (!matrices) return kKeyCheckNoMatrix;
  if (size != kKeyMatrixPairSize && size != kKeymaxSize) return kKeyCheckBadMatrixSize;
  // The matrix is counted back from the end of the buffer. The user matrix is the last
  // kKeyMatrixSize bytes and the root matrix starts kKeyMatrixPairSize bytes from the end, so the
  // same arithmetic serves a bare pair and a keymax whose pair closes it.
  std::memcpy(m, matrices + size - (root ? kKeyMatrixPairSize : kKeyMatrixSize), sizeof *m);
  return 0;
}

// The key must load and be a complete private key (its self-test included).
int full_key_check(const std::string& key_path) {
  if (key_path.empty() || !qvl_path_exists(key_path)) return kKeyCheckNoKey;
  qvl::RsaContext rsa;
  if (qvl_rd_load_rsa_key_file(&rsa.ctx, key_path.c_str()) != 0) return kKeyCheckLoadFailed;
  if (qvl_rsa_key_check(&rsa.ctx, 0) != 0) return kKeyCheckNotFullKey;
  return 0;
}

// `built`: whether the hash entry `e` of the key could be made.
int listed(const KeyMatrix& m, bool built, const KeyEntry& e, int* position) {
  if (!built) return kKeyCheckNoEntry;
  return qvl_key_match_check(&m, e.hash, position) == 0 ? 0 : kKeyCheckNoMatch;
}

int match_entry(const uint8_t* matrices, size_t size, const std::string& key_path, bool root,
                int* position) {
  KeyMatrix m;
  int rc = matrix_of(matrices, size, root, &m);
  // The key is checked only once the matrix is found, so a bad matrix is reported ahead of a
  // missing or broken key.
  if (rc == 0) rc = full_key_check(key_path);
  if (rc != 0) return rc;
  KeyEntry e;
  // listed receives the builder's result, so a key whose v3 entry cannot be made gives
  // kKeyCheckNoEntry instead of being compared as an unfilled entry.
  return listed(m, qvl_key_hash_entry_v3(key_path, &e), e, position);
}

}  // namespace

int qvl_package_key_listed(const uint8_t* matrices, size_t size, qvl::LoadedPackage* package, bool root,
                           bool* v2) {
  KeyMatrix m;
  int rc = matrix_of(matrices, size, root, &m);
  if (rc != 0) return rc;
  // The package's read status takes the place of loading a key file in the path case.
  if (package->key_status() != 0) return kKeyCheckLoadFailed;
  if (qvl_rsa_key_check(package->user_key(), 0) != 0) return kKeyCheckNotFullKey;
  KeyEntry e;
  *v2 = listed(m, qvl_key_hash_entry_v2(*package, &e), e, nullptr) == 0;
  // The v2 form is tried first, and *v2 records which form matched. When neither matches, the code
  // returned is the v3 attempt's. No position is asked for here.
  return *v2 ? 0 : listed(m, qvl_key_hash_entry_v3(*package, &e), e, nullptr);
}

int qvl_sig_key_check_v3_buf(const uint8_t* matrices, size_t size, const std::string& key_path, bool root,
                             int* position) {
  return match_entry(matrices, size, key_path, root, position);
}

int qvl_sig_key_check_v3(const std::string& matrix_path, const std::string& key_path, bool root, int* position) {
  // Existence is checked before size, so a missing file is kKeyCheckNoMatrix. A wrong size is
  // refused before any byte is read.
  if (matrix_path.empty() || !qvl_path_exists(matrix_path)) return kKeyCheckNoMatrix;
  if (key_path.empty() || !qvl_path_exists(key_path)) return kKeyCheckNoKey;
  const int64_t size = qvl_path_size(matrix_path);
  if (size != static_cast<int64_t>(kKeyMatrixPairSize) && size != static_cast<int64_t>(kKeymaxSize))
    return kKeyCheckBadMatrixSize;
  std::vector<unsigned char> data;
  if (!qvl::read_whole_file(matrix_path, &data, static_cast<size_t>(size))) return kKeyCheckUnreadable;
  return qvl_sig_key_check_v3_buf(data.data(), data.size(), key_path, root, position);
}

int qvl_build_key_matrix_pair(const KeysigOptions& o, std::vector<uint8_t>* pair) {
  pair->clear();
  // The root matrix is appended first and the user matrix second, the order that matrix_of counts
  // back from.
  for (const std::string* keys : {o.rkey, o.ukey}) {
    KeyMatrix m;
    qvl_key_matrix_init(&m);
    for (size_t i = 0; i < kKeyMatrixEntries; ++i) {
      // An entry the builder cannot make would name no key at all, and the
      // matrix check would refuse the keymax only on the device.
      if (!qvl_key_hash_entry_v3(keys[i], &m.entries[i])) {
        qvl_fail_text("qvl log: error! Illegal key file %s\n", keys[i].c_str());
        return kKeysigIllegalKeyFile;
      }
    }
    // Each matrix's bytes are appended as they lie in memory, so the pair is the two structures
    // back to back.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
    pair->insert(pair->end(), p, p + sizeof m);
  }
  return 0;
}

int qvl_key_max_sig_v3(const KeysigOptions& o) {
  if (o.skey.empty()) return kKeysigNoSkey;
  if (o.output.empty()) return kKeysigNoOutput;
  std::vector<std::string> inputs(std::begin(o.rkey), std::end(o.rkey));
  inputs.insert(inputs.end(), std::begin(o.ukey), std::end(o.ukey));
  inputs.push_back(o.skey);
  // The output may not name any of the nine inputs, and this is refused before anything is built.
  if (qvl::output_names_input({o.output}, inputs)) return kKeysigOutputIsInput;

  std::vector<uint8_t> pair;
  int rc = qvl_build_key_matrix_pair(o, &pair);
  if (rc != 0) return rc;
  int position = 0;
  // The signing key must be a full key listed in the root matrix of the pair just built. Its entry
  // index becomes the position handed to the signer.
  rc = qvl_sig_key_check_v3_buf(pair.data(), pair.size(), o.skey, true, &position);
  if (rc != 0) return rc;
  std::vector<uint8_t> keymax;
  // The keymax is produced in memory, and the output file is opened only after this succeeds.
  rc = qvl_signed_file_bytes(pair, o.skey, o.output, position, &keymax);
  if (rc != 0) return rc;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, o.output, false) || fwrite(keymax.data(), 1, keymax.size(), out.file()) != keymax.size() ||
      !qvl::commit_output(&out))
    return kKeysigOutputFailed;
  return 0;
}
