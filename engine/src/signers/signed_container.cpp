#include "signed_container.h"

#include <cstdio>
#include <cstring>

#include "file_helpers.h"
#include "file_io.h"
#include "key_entry_forms.h"
#include "key_loader.h"
#include "keymax.h"
#include "log.h"
#include "output_files.h"
#include "pkcs1_sign.h"
#include "rsa_engine.h"
#include "signed_block.h"

namespace {

// The signer's key area: full-key entry and v3 blob, zero-padded first to a
// multiple of 16 and then to the room a 2248-byte block leaves beside the
// payload. The room is computed in signed arithmetic: a large payload leaves
// a negative room, which must fail, not wrap.
int signed_key_area(const std::string& key_path, size_t payload_size, SignedBlockParts* parts) {
  std::vector<uint8_t> area;
  uint32_t type = 0;
  if (!qvl_key_full_entry_v3(key_path, kSignedBlobOffset, &area, &type)) return kSigNoKeyEntry;
  const int64_t blob = static_cast<int64_t>(area.size()) - static_cast<int64_t>(kKeyEntrySize);
  const int64_t blob_padded = (blob + 15) / 16 * 16;
  const int64_t room = qvl_signed_key_room(payload_size);
  if (blob_padded > room) {
    qvl_fail_text("qvl log : fatal error! block here...\n");
    return kSigKeyAreaTooSmall;
  }
  area.resize(kKeyEntrySize + static_cast<size_t>(room), 0);
  parts->key_area = std::move(area);
  parts->key_type = type;
  return 0;
}

}  // namespace

int qvl_signed_file_bytes(const std::vector<uint8_t>& payload, const std::string& key_path,
                          const std::string& output_name, int signer_index, std::vector<uint8_t>* file) {
  SignedBlockParts parts;
  size_t padded = (payload.size() + 15) / 16 * 16;
  if (output_name == "bl2.encrypt") {
    // The boot ROM reads a BL2 block of fixed size.
    if (padded > kBl2PayloadSize) return kSigBl2TooLarge;
    padded = kBl2PayloadSize;
  }
  parts.payload.assign(padded, 0);
  if (!payload.empty()) std::memcpy(parts.payload.data(), payload.data(), payload.size());

  qvl::RsaContext rsa;
  if (!key_path.empty()) {
    if (qvl_rd_load_rsa_key_file(&rsa.ctx, key_path.c_str()) != 0) return kSigKeyLoadFailed;
    int rc = signed_key_area(key_path, padded, &parts);
    if (rc != 0) return rc;
    parts.key_length = static_cast<uint32_t>(rsa.ctx.len);
    parts.signer_index = static_cast<uint8_t>(signer_index);
  } else {
    parts.key_area.assign(kUnsignedKeyAreaSize, 0);
  }

  std::vector<uint8_t> block;
  uint8_t digest[32];
  if (qvl_signed_block_assemble(parts, &block, digest) != 0) return kSigAssembleFailed;
  if (!key_path.empty()) {
    // The blob builder loaded keys of its own since; load the signer again
    // so the key-format flag is the one of this key file.
    qvl::RsaContext signer;
    if (qvl_rd_load_rsa_key_file(&signer.ctx, key_path.c_str()) != 0) return kSigKeyLoadFailed;
    if (signer.ctx.len != parts.key_length ||
        qvl_rsa_sign_sha256(&signer.ctx, digest, block.data() + kSignatureAreaOffset) != 0)
      return kSigSignFailed;
  }
  file->assign(kSignedPrefixSize, 0);
  file->insert(file->end(), block.begin(), block.end());
  return 0;
}

int qvl_signature_file_fix_v3(const std::string& input, const std::string& key, const std::string& output) {
  if (input.empty() || !qvl_path_exists(input)) return kSigNoInput;
  const std::string out_path = !output.empty() ? output : input + (key.empty() ? ".pkg" : ".encrypt");
  if (qvl::output_names_input({out_path}, {input, key})) return kSigOutputIsInput;
  std::vector<unsigned char> payload;
  if (!qvl::read_whole_file(input, &payload)) return kSigInputUnreadable;
  int position = 0;
  if (!key.empty() && qvl_sig_key_check_v3_buf(payload.data(), payload.size(), key, true, &position) != 0)
    return kSigKeyNotRoot;
  std::vector<uint8_t> file;
  int rc = qvl_signed_file_bytes(payload, key, output, position, &file);
  if (rc != 0) return rc;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, out_path, false) || fwrite(file.data(), 1, file.size(), out.file()) != file.size() ||
      !qvl::commit_output(&out))
    return kSigOutputFailed;
  return 0;
}
