/*
 * Loads RSA keys into an mbedtls context from the engine's key-file forms and tests them.
 * qvl_rd_load_rsa_key_file picks a reader by file size: three binary records, eight binary
 * records, or hex text lines. qvl_load_rsa_key_records runs the eight-record reader on records
 * already in memory. Both clear the process-wide g_nMX_RSA_keyFormat, and the binary readers set
 * it to 1; qvl_rsa_key_check later reads it to decide whether CRT lengths are checked.
 * qvl_rsa_key_verify is the round-trip self-test that the full-key check also runs.
 */
#include "key_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_io.h"
#include "key_package.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"

namespace {

using qvl::KeyRecord;

// Maps an index in the record order N, E, D, P, Q, DP, DQ, QP to its context field. The caller
// keeps `which` below kKeyComponents.
mbedtls_mpi* component(mbedtls_rsa_context* ctx, int which) {
  mbedtls_mpi* const parts[qvl::kKeyComponents] = {&ctx->N, &ctx->E, &ctx->D, &ctx->P,
                                                   &ctx->Q, &ctx->DP, &ctx->DQ, &ctx->QP};
  return parts[which];
}

// Three records N, E, D: the exponents are read with the lengths of their own counts.
int load_three_records(mbedtls_rsa_context* ctx, FILE* f) {
  KeyRecord rec[3];
  if (std::fread(rec, sizeof rec, 1, f) != 1) return kKeyLoadReadError;
  uint32_t n_words = rec[qvl::kN].words(), d_words = rec[qvl::kD].words();
  // Counts beyond a record's capacity are refused before any value is read.
  if (n_words > qvl::kKeyRecordMaxWords || d_words > qvl::kKeyRecordMaxWords) return kKeyLoadBadCount;
  int ret = mpi_read_binary_x(&ctx->N, rec[qvl::kN].value, 4 * n_words);
  // E is taken from its record's first 3 bytes, whatever its count holds.
  if (ret == 0) ret = mpi_read_binary_x(&ctx->E, rec[qvl::kE].value, 3);
  if (ret == 0) ret = mpi_read_binary_x(&ctx->D, rec[qvl::kD].value, 4 * d_words);
  // The flag is set even when one of the reads above failed.
  g_nMX_RSA_keyFormat = 1;
  return ret;
}

// Eight records: every length follows from the count of N alone.
int read_eight_records(mbedtls_rsa_context* ctx, const KeyRecord* rec) {
  g_nMX_RSA_keyFormat = 1;
  uint32_t c = rec[qvl::kN].words();
  if (c > qvl::kKeyRecordMaxWords) return kKeyLoadBadCount;
  // Worked example: with c = 64 (a 2048-bit key), N and D take 256 bytes, E takes 4, and P, Q, DP,
  // DQ, QP take 128 bytes each. With an odd c = 65 the halves still take 128 bytes.
  const size_t lengths[qvl::kKeyComponents] = {4 * c, 4, 4 * c, 4 * (c / 2), 4 * (c / 2), 4 * (c / 2),
                                               4 * (c / 2), 4 * (c / 2)};
  int ret = 0;
  // Stops at the first failing read and returns its code. Components read before it stay loaded.
  for (int i = 0; ret == 0 && i < qvl::kKeyComponents; ++i) {
    ret = mpi_read_binary_x(component(ctx, i), rec[i].value, lengths[i]);
  }
  return ret;
}

int load_eight_records(mbedtls_rsa_context* ctx, FILE* f) {
  g_nMX_RSA_keyFormat = 1;
  std::vector<KeyRecord> rec(qvl::kKeyComponents);
  if (std::fread(rec.data(), sizeof(KeyRecord), rec.size(), f) != rec.size()) return kKeyLoadReadError;
  return read_eight_records(ctx, rec.data());
}

// Text: one component a line, the value the run of hex digits at its end.
int load_text(mbedtls_rsa_context* ctx, FILE* f) {
  int ret = 0;
  for (int i = 0; ret == 0 && i < qvl::kKeyComponents; ++i) ret = mbedtls_mpi_read_file(component(ctx, i), 16, f);
  return ret;
}

}  // namespace

int qvl_rd_load_rsa_key_file(mbedtls_rsa_context* ctx, const char* path) {
  if (!path || !*path) return kKeyLoadNoFile;
  // Cleared before the open, so a failed open or a text load leaves the flag at 0.
  g_nMX_RSA_keyFormat = 0;
  FILE* f = qvl::open_input(path);
  if (!f) return kKeyLoadNoFile;
  qvl::rsa_forget_cached_values(ctx);
  long size = -1;
  // If the seek or ftell fails, size stays -1 and the file goes to the text reader.
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::rewind(f);

  int ret;
  if (size == static_cast<long>(qvl::kThreeRecordShortBytes) || size == static_cast<long>(qvl::kThreeRecordLongBytes)) {
    ret = load_three_records(ctx, f);
  } else if (size == static_cast<long>(qvl::kRsaKeyFileBytes) || size == static_cast<long>(kKeyPackageSize)) {
    ret = load_eight_records(ctx, f);
  } else {
    ret = load_text(ctx, f);
  }
  // len is taken from N even after a failed load, so it always matches whatever N now holds.
  ctx->len = mbedtls_mpi_size(&ctx->N);
  std::fclose(f);
  return ret;
}

int qvl_load_rsa_key_records(mbedtls_rsa_context* ctx, const qvl::KeyRecord records[qvl::kKeyComponents]) {
  g_nMX_RSA_keyFormat = 0;
  qvl::rsa_forget_cached_values(ctx);
  const int ret = read_eight_records(ctx, records);
  ctx->len = mbedtls_mpi_size(&ctx->N);
  return ret;
}

int qvl_rsa_key_verify(mbedtls_rsa_context* ctx) {
  const size_t len = ctx->len;
  if (len != 4 * qvl::mpi_words32(&ctx->N)) return kKeyCheckNLength;
  if (qvl::mpi_words32(&ctx->E) != 1) return kKeyCheckEWords;
  if (len != 4 * qvl::mpi_words32(&ctx->D)) return kKeyCheckDLength;
  if (len == 0 || len > MBEDTLS_MPI_MAX_SIZE) return kKeyCheckNoModulus;

  // The 512-byte block in chunks of len bytes, each starting with a zero
  // byte so that it lies below N; a last chunk that reaches past 512 bytes is
  // carried whole and only the 512 bytes are compared.
  const size_t chunks = (512 + len - 1) / len;
  // For len 256 this gives 2 chunks, exactly 512 bytes. For len 384 it gives 2 chunks, 768 bytes,
  // of which the first 512 are compared.
  const size_t total = chunks * len;
  std::vector<unsigned char> block(total), priv(total), back(total);
  for (size_t i = 0; i < total; ++i) block[i] = (i % len == 0) ? 0 : static_cast<unsigned char>(std::rand());
  for (size_t off = 0; off < total; off += len) rsa_private(ctx, &block[off], &priv[off]);
  for (size_t off = 0; off < total; off += len) mbedtls_rsa_public(ctx, &priv[off], &back[off]);
  return std::memcmp(block.data(), back.data(), 512) == 0 ? 0 : kKeyCheckRoundTrip;
}

int qvl_rsa_key_check(mbedtls_rsa_context* ctx, int kind) {
  const size_t len = ctx->len;
  switch (kind) {
    case 0: {
      if (len != 4 * qvl::mpi_words32(&ctx->N)) return kKeyCheckNLength;
      if (qvl::mpi_words32(&ctx->E) != 1) return kKeyCheckEWords;
      if (len != 4 * qvl::mpi_words32(&ctx->D)) return kKeyCheckDLength;
      int ret = qvl_rsa_key_verify(ctx);
      if (ret != 0) return ret;
      // CRT lengths are checked only while the flag is 0, as a text load leaves it. Each value
      // must be half of len. The returned code names the first one that fails: P gives
      // kKeyCheckPLength and QP gives kKeyCheckPLength + 4.
      if (g_nMX_RSA_keyFormat == 0) {
        const mbedtls_mpi* crt[] = {&ctx->P, &ctx->Q, &ctx->DP, &ctx->DQ, &ctx->QP};
        for (int i = 0; i < 5; ++i) {
          if (len / 2 != 4 * qvl::mpi_words32(crt[i])) return kKeyCheckPLength + i;
        }
      }
      return 0;
    }
    // Kinds 1 and 2 skip the self-test and check only the lengths that public or private use
    // needs.
    case 1:
      if (len != 4 * qvl::mpi_words32(&ctx->N)) return kKeyCheckNLength;
      if (qvl::mpi_words32(&ctx->E) != 1) return kKeyCheckEWords;
      return 0;
    case 2:
      if (len != 4 * qvl::mpi_words32(&ctx->N)) return kKeyCheckNLength;
      if (len != 4 * qvl::mpi_words32(&ctx->D)) return kKeyCheckDLength;
      return 0;
    default:
      return 0;
  }
}
