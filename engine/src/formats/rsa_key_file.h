// The engine's binary RSA key files and the sizes by which the loader tells
// its key-file forms apart.
//
// A key record holds one component as little-endian 32-bit words (least
// significant word first) followed by random fill, then the word count.
// An RsaKeyFile is the eight records N, E, D, P, Q, DP, DQ, QP and a
// trailer naming the file; its NEX and NXD variants replace the records they
// do not carry by one random record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <mbedtls/bignum.h>
#include <mbedtls/rsa.h>

#include "le_bytes.h"

namespace qvl {

constexpr size_t kKeyRecordValueBytes = 544;
constexpr uint32_t kKeyRecordMaxWords = kKeyRecordValueBytes / 4;  // 136

struct KeyRecord {
  unsigned char value[kKeyRecordValueBytes];  // the words, then random fill
  unsigned char count[4];                     // u32: 32-bit words of the component
  unsigned char zero[4];

  uint32_t words() const { return get_le32(count); }
};
static_assert(sizeof(KeyRecord) == 552, "key record layout");

// Record order inside every key file.
enum KeyComponent : int { kN, kE, kD, kP, kQ, kDP, kDQ, kQP, kKeyComponents };
extern const char* const kKeyComponentNames[kKeyComponents];  // "N", "E", ... "QP"

constexpr size_t kKeyFileTrailerBytes = 264;

struct RsaKeyFile {
  KeyRecord records[kKeyComponents];
  unsigned char trailer[kKeyFileTrailerBytes];  // path, 0, tag, 0, random fill
};
static_assert(sizeof(RsaKeyFile) == 4680, "RsaKeyFile layout");
static_assert(offsetof(RsaKeyFile, trailer) == 4416, "trailer follows the eight records");

// The count a random record carries.
constexpr uint32_t kRandomRecordWords = 64;

// Sizes the loader recognises; every other size is read as a text key file.
constexpr size_t kThreeRecordShortBytes = 3 * sizeof(KeyRecord) + 40;   // 1696
constexpr size_t kThreeRecordLongBytes = 3 * sizeof(KeyRecord) + 264;   // 1920
constexpr size_t kRsaKeyFileBytes = sizeof(RsaKeyFile);                 // 4680
constexpr size_t kKeyRecordsBytes = kKeyComponents * sizeof(KeyRecord);  // 4416
static_assert(kThreeRecordShortBytes == 1696 && kThreeRecordLongBytes == 1920, "three-record key files");

// Trailer tag names of the three variants.
constexpr const char* kTagNed = "qvl_rsa_key_all_NED";
constexpr const char* kTagNex = "qvl_rsa_key_pub_NEX";
constexpr const char* kTagNxd = "qvl_rsa_key_prv_NXD";

// Fills a record with the component's little-endian words (as many as hold
// it), random fill after them, the count and four zero bytes. False when the
// component does not fit a record.
bool build_key_record(KeyRecord* rec, const mbedtls_mpi* x);
// True when every component of a generated `keylen`-bit key has its nominal
// number of words: N and D keylen / 32, P, Q, DP, DQ and QP half of that. The
// loader reads D and the CRT values at these lengths whatever their counts
// say, so a shorter component would be read with random fill behind it.
bool key_fills_records(const mbedtls_rsa_context* ctx, int keylen);

// 552 random bytes but the count 64.
void build_random_record(KeyRecord* rec);

// The trailer tags: "@@@@RSA%04d#E%04X@%s@@@@" for NED and NEX (with the
// exponent), "@@@@RSA%04d@%s@@@@" for NXD.
std::string key_file_tag(int keylen, unsigned exponent, const char* tag_name, bool with_exponent);
// path, 0, tag, 0, random fill. A path without room in the 264 bytes is
// stored as "..." and its end, so the trailer never overflows.
void build_trailer(unsigned char trailer[kKeyFileTrailerBytes], const std::string& path, const std::string& tag);

}  // namespace qvl
