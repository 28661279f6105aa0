/*
 * Builds the pieces of the binary key files. Each component becomes a 552-byte record of its
 * words, random fill, count and zero bytes. A random record stands in for a component that a
 * variant leaves out, and the trailer carries the path and a tag. key_fills_records is the check a
 * generated key passes before its records are built. Fill bytes come from std::rand.
 */
#include "rsa_key_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rsa_engine.h"

namespace qvl {

const char* const kKeyComponentNames[kKeyComponents] = {"N", "E", "D", "P", "Q", "DP", "DQ", "QP"};

namespace {
// Record tails and trailer tails are not secret: the C library's generator.
void random_fill(unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(std::rand());
}
}  // namespace

bool build_key_record(KeyRecord* rec, const mbedtls_mpi* x) {
  size_t words = mpi_words32(x);
  if (words > kKeyRecordMaxWords) return false;
  // A 2048-bit N gives 64 words: 256 value bytes here and 288 bytes of fill after them. The word
  // limit above keeps the fill length from going negative.
  if (mbedtls_mpi_write_binary_le(x, rec->value, 4 * words) != 0) return false;
  random_fill(rec->value + 4 * words, kKeyRecordValueBytes - 4 * words);
  put_le32(rec->count, static_cast<uint32_t>(words));
  std::memset(rec->zero, 0, sizeof rec->zero);
  return true;
}

bool key_fills_records(const mbedtls_rsa_context* ctx, int keylen) {
  const size_t words = static_cast<size_t>(keylen) / 32;
  if (mpi_words32(&ctx->N) != words || mpi_words32(&ctx->D) != words) return false;
  for (const mbedtls_mpi* x : {&ctx->P, &ctx->Q, &ctx->DP, &ctx->DQ, &ctx->QP}) {
    if (mpi_words32(x) != words / 2) return false;
  }
  return true;
}

void build_random_record(KeyRecord* rec) {
  // The count is set after the fill, so the four bytes after it stay random rather than zero.
  random_fill(reinterpret_cast<unsigned char*>(rec), sizeof *rec);
  put_le32(rec->count, kRandomRecordWords);
}

std::string key_file_tag(int keylen, unsigned exponent, const char* tag_name, bool with_exponent) {
  char tag[128];
  if (with_exponent) std::snprintf(tag, sizeof tag, "@@@@RSA%04d#E%04X@%s@@@@", keylen, exponent, tag_name);
  else std::snprintf(tag, sizeof tag, "@@@@RSA%04d@%s@@@@", keylen, tag_name);
  return tag;
}

void build_trailer(unsigned char trailer[kKeyFileTrailerBytes], const std::string& path, const std::string& tag) {
  random_fill(trailer, kKeyFileTrailerBytes);
  // Two bytes go to the terminators. With the 35-character tag
  // "@@@@RSA2048@qvl_rsa_key_prv_NXD@@@@", room is 227, so a 300-character path is kept as "..."
  // and its last 224 characters.
  const size_t room = kKeyFileTrailerBytes - 2 - tag.size();
  std::string stored = path;
  if (stored.size() > room) stored = "..." + path.substr(path.size() - (room - 3));
  std::memcpy(trailer, stored.data(), stored.size());
  trailer[stored.size()] = 0;
  std::memcpy(trailer + stored.size() + 1, tag.data(), tag.size());
  trailer[stored.size() + 1 + tag.size()] = 0;
}

}  // namespace qvl
