/*
 * Assembles the "@QVL" block and computes the digest the device checks. Assembly fills in the
 * header first and then digests the finished block through qvl_signed_block_digest, so the digest
 * always follows the header's hashed offset. An unsigned block then receives that digest in its
 * signature area, which the hash skips, so writing it there does not change the digest.
 */
#include "signed_block.h"

#include <mbedtls/sha256.h>

#include <cstring>

int qvl_signed_block_assemble(const SignedBlockParts& parts, std::vector<uint8_t>* block, uint8_t digest[32]) {
  const uint64_t k = parts.key_area.size(), p = parts.payload.size();
  const uint64_t total = kKeyAreaOffset + k + p;
  // Summed in 64 bits so the check sees a total that would not fit the 32-bit size fields.
  if (total > UINT32_MAX) return 1;
  const bool is_signed = parts.key_length != 0;
  if (is_signed && parts.key_length > kSignatureAreaSize) return 1;
  SignedBlockHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, kSignedBlockMagic, sizeof kSignedBlockMagic);
  h.total_size = static_cast<uint32_t>(total);
  h.header_size = kSignedHeaderSize;
  h.signer_index = is_signed ? parts.signer_index : 0;
  h.fixed10 = 1;
  h.fixed11 = 1;
  h.signature_type = is_signed ? kSignatureTypeRsaSha256 : kSignatureTypeDigest;
  h.signature_offset = kSignatureAreaOffset;
  h.signature_size = kSignatureAreaSize;
  // A 2048-bit key gives 320, so the unused signature bytes 320..575 are hashed. An unsigned block
  // starts at 96, just after the 32-byte digest.
  h.hashed_offset = static_cast<uint32_t>(kSignatureAreaOffset + (is_signed ? parts.key_length : 32));
  h.key_type = is_signed ? parts.key_type : 0;
  h.key_offset = kKeyAreaOffset;
  h.key_area_size = static_cast<uint32_t>(k);
  h.hashed_length = h.total_size - h.hashed_offset;
  h.payload_offset = static_cast<uint32_t>(kKeyAreaOffset + k);
  h.payload_size = static_cast<uint32_t>(p);

  block->assign(total, 0);
  std::memcpy(block->data(), &h, sizeof h);
  if (k) std::memcpy(block->data() + kKeyAreaOffset, parts.key_area.data(), k);
  if (p) std::memcpy(block->data() + kKeyAreaOffset + k, parts.payload.data(), p);
  if (qvl_signed_block_digest(block->data(), block->size(), digest) != 0) return 1;
  if (!is_signed) std::memcpy(block->data() + kSignatureAreaOffset, digest, 32);
  return 0;
}

int qvl_signed_block_digest(const uint8_t* block, size_t size, uint8_t digest[32]) {
  if (!block || size < kKeyAreaOffset) return 1;
  SignedBlockHeader h;
  std::memcpy(&h, block, sizeof h);
  // The offset must lie between the header's end and the block's end, so the second update's
  // length cannot wrap.
  if (h.hashed_offset < kSignedHeaderSize || h.hashed_offset > size) return 1;
  mbedtls_sha256_context sha;
  mbedtls_sha256_init(&sha);
  int rc = mbedtls_sha256_starts_ret(&sha, 0);
  if (rc == 0) rc = mbedtls_sha256_update_ret(&sha, block, kSignedHeaderSize);
  if (rc == 0) rc = mbedtls_sha256_update_ret(&sha, block + h.hashed_offset, size - h.hashed_offset);
  if (rc == 0) rc = mbedtls_sha256_finish_ret(&sha, digest);
  mbedtls_sha256_free(&sha);
  return rc == 0 ? 0 : 1;
}
