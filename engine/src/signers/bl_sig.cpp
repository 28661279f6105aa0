#include "bl_sig.h"
#include "log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "file_io.h"
#include "file_helpers.h"
#include "key_blob.h"
#include "key_matrix.h"
#include "key_package.h"
#include "le_bytes.h"
#include "output_files.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"
#include "signed_block.h"
#include "signer_common.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

constexpr size_t kSignedKeyArea = kKeyEntrySize + 1208;  // 1256
constexpr size_t kKeymaxSignerWords = 1712;              // len of the MinRsaKey in the keymax's own blob

// Markers of an unsigned block (block offsets): they read as the key-offset
// and data-offset fields of a signed package's keymax and block, the second
// block standing one 2248-byte keymax block behind the first.
constexpr size_t kKeyOffsetField = offsetof(SignedBlockHeader, key_offset);
constexpr size_t kDataOffsetField = kKeyAreaOffset + offsetof(KeyEntry, full.data_offset);
static_assert(kKeyOffsetField == 36 && kDataOffsetField == 600, "marker places");

void put_unsigned_markers(uint8_t* block) {
  qvl::put_le32(block + kKeyOffsetField, kKeyAreaOffset);
  qvl::put_le32(block + kSignedBlockSize + kKeyOffsetField, kKeyAreaOffset);
  qvl::put_le16(block + kDataOffsetField, kSignedBlobOffset + 40);
  qvl::put_le16(block + kSignedBlockSize + kDataOffsetField, kSignedBlobOffset + 40);
}

// An earlier package of this kind: "@QVL" behind the prefix and a total
// size equal to hashed offset plus hashed length.
bool is_package(const uint8_t head[64]) {
  const uint8_t* h = head + kSignedPrefixSize;
  return std::memcmp(h, kSignedBlockMagic, sizeof kSignedBlockMagic) == 0 &&
         static_cast<uint64_t>(qvl::get_le32(h + offsetof(SignedBlockHeader, total_size))) ==
             static_cast<uint64_t>(qvl::get_le32(h + offsetof(SignedBlockHeader, hashed_offset))) +
                 qvl::get_le32(h + offsetof(SignedBlockHeader, hashed_length));
}

// 1 when every byte of the file from `at` to its end is zero, 0 when one
// is not, -1 when the file cannot be read.
int zero_from(FILE* f, int64_t at) {
  if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0) return -1;
  std::vector<uint8_t> buf(64 * 1024);
  size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    for (size_t i = 0; i < got; ++i)
      if (buf[i] != 0) return 0;
  }
  return std::ferror(f) ? -1 : 1;
}

// The keymax of signed mode: from the key package, else the keymax file.
// The package is read here, once, unless the caller has read it for its
// run; `package` is then the one the signer takes its key from.
int read_keymax(const BlSigOptions& o, qvl::LoadedPackage* own, qvl::LoadedPackage** package,
                std::vector<uint8_t>* keymax) {
  if (!o.qvluserkey.empty() && !*package) {
    switch (own->read(o.qvluserkey)) {
      case qvl::LoadedPackage::Read::kOk: break;
      case qvl::LoadedPackage::Read::kNotPackage: return kBlKeyFileBadSize;
      default: return kBlKeyFileUnreadable;
    }
    *package = own;
  }
  if (*package) {
    keymax->assign((*package)->bytes().keymax, (*package)->bytes().keymax + kKeymaxSize);
  } else {
    FilePtr f(qvl::open_input(o.keymax), std::fclose);
    if (!f) return kBlKeyFileUnreadable;
    if (qvl_file_size(f.get()) != static_cast<int64_t>(kKeymaxSize)) return kBlKeyFileBadSize;
    keymax->assign(kKeymaxSize, 0);
    if (std::fread(keymax->data(), 1, kKeymaxSize, f.get()) != kKeymaxSize) return kBlKeyFileUnreadable;
  }
  const uint32_t words = qvl::get_le32(keymax->data() + kKeymaxSignerWords);
  if (words != 32 && words != 64 && words != 128) return kBlKeymaxKeyLength;
  return 0;
}

// Full-key entry and v3 blob (blob at block offset 624), padded to 1208, of
// the package's user key or else of the key file.
int signed_key_area(const qvl::LoadedPackage* package, const std::string& key, std::vector<uint8_t>* area,
                    uint32_t* type) {
  KeyEntry entry;
  qvl_key_entry_init(&entry);
  std::vector<uint8_t> blob(kKeyBlobV3MaxBytes, 0);
  const int size = package ? qvl_create_key_from_package(0, *package, blob.data(), &entry, kSignedBlobOffset)
                           : qvl_create_key_from_file_x(0, key.c_str(), blob.data(), &entry, kSignedBlobOffset);
  if (size <= 0 || (static_cast<size_t>(size) + 15) / 16 * 16 > kSignedKeyArea - kKeyEntrySize)
    return kBlKeyBlobFailed;
  area->assign(kSignedKeyArea, 0);
  std::memcpy(area->data(), &entry, sizeof entry);
  std::memcpy(area->data() + kKeyEntrySize, blob.data(), static_cast<size_t>(size));
  *type = entry.type;
  return 0;
}

int sign_part(const BlSigOptions& o, int selector) {
  if (o.input.empty()) return kBlNoInput;
  unsigned long skip = o.skipsector.empty() ? 0 : std::strtoul(o.skipsector.c_str(), nullptr, 16);
  if (skip > 4) skip = 4;
  const bool sign = !o.qvluserkey.empty() || (!o.userkey.empty() && !o.keymax.empty());
  if (sign && skip != 0) return kBlSkipInSignedMode;
  const std::string out_path = !o.output.empty() ? o.output : o.input + (sign ? ".encrypt" : ".pkg");

  const std::string& shown = o.shown.empty() ? o.input : o.shown;
  FilePtr in(qvl::open_input(o.input), std::fclose);
  if (!in) {
    if (selector != kSelectorBl2) qvl_fail_text("qvl log: error! Illegal input [%s]\n", shown.c_str());
    return selector == kSelectorBl2 ? kBlInputUnreadable : kBlIllegalInput;
  }
  if (qvl::output_names_input({out_path}, {o.input, o.qvluserkey, o.userkey, o.keymax})) return kBlOutputIsInput;
  const int64_t size = qvl_file_size(in.get());
  if (size < 0) return kBlInputUnreadable;
  uint8_t head[64] = {};
  const size_t got = std::fread(head, 1, sizeof head, in.get());
  // Signing a package again takes its payload, so payloads never nest.
  const int64_t from = got == sizeof head && is_package(head) && size >= static_cast<int64_t>(kBlPayloadOffset)
                           ? static_cast<int64_t>(kBlPayloadOffset)
                           : 0;
  uint64_t src = static_cast<uint64_t>(size - from);
  // A BL2 is cut at its payload size when nothing but zeros lies behind it
  // (a raw BL2 zero-padded to its 64 KiB area): the cut loses nothing. A
  // non-zero byte there would be lost, so such a BL2 is refused.
  if (selector == kSelectorBl2 && src > kBlMaxPayload) {
    const int zero = zero_from(in.get(), from + static_cast<int64_t>(kBlMaxPayload));
    if (zero < 0) return kBlInputUnreadable;
    if (zero == 1) src = kBlMaxPayload;
  }
  const uint64_t payload_size = selector == kSelectorBl2 ? kBlMaxPayload : (src + 511) / 512 * 512;
  if (src > kBlMaxPayload || payload_size > kBlMaxPayload) {
    qvl_fail_text("qvl log: error! Illegal BL%x file length [%s] len=0x%llx, max is 0x%x\n", selector, shown.c_str(),
                static_cast<unsigned long long>(selector == kSelectorBl2 ? src : payload_size),
                static_cast<unsigned>(kBlMaxPayload));
    if (selector == kSelectorBl2)
      std::printf("qvl log: the BL2 holds non-zero bytes behind offset 0x%x\n", static_cast<unsigned>(kBlMaxPayload));
    return kBlTooLong;
  }

  std::vector<uint8_t> prefix(kSignedPrefixSize);
  qvl::LoadedPackage own;
  qvl::LoadedPackage* package = o.package;
  if (sign) {
    int rc = read_keymax(o, &own, &package, &prefix);
    if (rc != 0) return rc;
  }
  qvl::fill_rand(prefix.data(), kSignedPrefixSize);

  SignedBlockParts parts;
  parts.payload.assign(payload_size, 0);
  if (fseeko(in.get(), from, SEEK_SET) != 0 ||
      (src > 0 && std::fread(parts.payload.data(), 1, src, in.get()) != src))
    return kBlInputUnreadable;
  in.reset();

  qvl::SigningKey rsa;
  const std::string& key = !o.qvluserkey.empty() ? o.qvluserkey : o.userkey;
  if (sign) {
    if (signed_key_area(package, key, &parts.key_area, &parts.key_type) != 0) return kBlKeyBlobFailed;
    if (rsa.load(package, key) != 0) return kBlKeyLoadFailed;
    parts.key_length = static_cast<uint32_t>(rsa.ctx()->len);
    if (parts.key_length != 128 && parts.key_length != 256 && parts.key_length != 512) return kBlKeyLoadFailed;
  } else {
    parts.key_area.assign(kUnsignedKeyAreaSize, 0);
  }

  std::vector<uint8_t> block;
  uint8_t digest[32];
  if (!sign) {
    // The markers lie in the key area; the header's key offset is 576 anyway.
    std::vector<uint8_t> probe(kKeyAreaOffset + kUnsignedKeyAreaSize, 0);
    put_unsigned_markers(probe.data());
    std::memcpy(parts.key_area.data(), probe.data() + kKeyAreaOffset, kUnsignedKeyAreaSize);
  }
  if (qvl_signed_block_assemble(parts, &block, digest) != 0) return kBlInternal;
  const size_t total = kKeyAreaOffset + parts.key_area.size() + payload_size;
  if (block.size() != total) {
    qvl_fail_text("qvl log : internal error!");
    return kBlInternal;
  }
  SignedBlockHeader h;
  std::memcpy(&h, block.data(), sizeof h);
  if (sign) {
    if (h.key_offset != kKeyAreaOffset) {
      qvl_fail_text("qvl log : sig fail! Ln=%d ch1=0x%x\n", 1, h.key_offset);
      return kBlKeyOffsetCheck;
    }
    if (qvl::get_le16(block.data() + kDataOffsetField) != kSignedBlobOffset + 40) {
      qvl_fail_text("qvl log : sig fail! Ln=%d chk3=0x%x chk4 = 0x%x\n", 2,
                  qvl::get_le16(block.data() + kDataOffsetField),
                  qvl::get_le16(block.data() + kSignedBlockSize + kDataOffsetField));
      return kBlDataOffsetCheck;
    }
    if (qvl::sign_digest_checked(rsa.ctx(), digest, block.data() + kSignatureAreaOffset) != 0) return kBlSignFailed;
  } else if (skip != 0) {
    // The digest leaves out the first `skip` sectors of the file.
    h.hashed_offset = static_cast<uint32_t>(kSignatureAreaOffset + 512 * skip - 80);
    h.hashed_length = h.total_size - h.hashed_offset;
    std::memcpy(block.data(), &h, sizeof h);
    std::memset(block.data() + kSignatureAreaOffset, 0, 32);
    if (qvl_signed_block_digest(block.data(), block.size(), digest) != 0) return kBlInternal;
    std::memcpy(block.data() + kSignatureAreaOffset, digest, 32);
  }

  qvl::OutputFile out;
  if (!qvl::open_output(&out, out_path, false)) return kBlOutputFailed;
  if (std::fwrite(prefix.data(), 1, prefix.size(), out.file()) != prefix.size() ||
      std::fwrite(block.data(), 1, block.size(), out.file()) != block.size())
    return kBlOutputFailed;
  return qvl::commit_output(&out) ? 0 : kBlOutputFailed;
}

}  // namespace

int qvl_bl2_sig_file_v3(const BlSigOptions& o) { return sign_part(o, kSelectorBl2); }

int qvl_bl2_sig_file(const BlSigOptions& o) { return sign_part(o, kSelectorBl2); }

int qvl_bl30_bl40_sig_file(const BlSigOptions& o, int selector) {
  if (selector != kSelectorBl30 && selector != kSelectorBl40) return kBlBadSelector;
  return sign_part(o, selector);
}
