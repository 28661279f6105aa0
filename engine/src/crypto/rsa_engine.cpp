#include "rsa_engine.h"

#include <cstdlib>

int g_nMX_RSA_keyFormat = 0;

void rsa_init(mbedtls_rsa_context* ctx, int padding, int hash_id) {
  mbedtls_rsa_init(ctx, padding, hash_id);
  g_nMX_RSA_keyFormat = 0;
}

namespace {

// True when the context's CRT values are exactly those of N and D: P * Q = N,
// DP = D mod (P - 1), DQ = D mod (Q - 1) and QP * Q = 1 mod P. The CRT then
// gives x^D mod N for every x below N, bit for bit, at a quarter of the cost
// of the plain power. A binary key file may carry no CRT values or values of
// another key; those keys keep the plain power. Checked on every call (a few
// multiplications and divisions), so a context loaded with another key is
// never taken for the last one.
bool crt_values_match_d(const mbedtls_rsa_context* ctx) {
  if (mbedtls_mpi_cmp_int(&ctx->P, 1) <= 0 || mbedtls_mpi_cmp_int(&ctx->Q, 1) <= 0) return false;
  mbedtls_mpi t, m;
  mbedtls_mpi_init(&t);
  mbedtls_mpi_init(&m);
  bool match = mbedtls_mpi_mul_mpi(&t, &ctx->P, &ctx->Q) == 0 && mbedtls_mpi_cmp_mpi(&t, &ctx->N) == 0;
  match = match && mbedtls_mpi_sub_int(&m, &ctx->P, 1) == 0 && mbedtls_mpi_mod_mpi(&t, &ctx->D, &m) == 0 &&
          mbedtls_mpi_cmp_mpi(&t, &ctx->DP) == 0;
  match = match && mbedtls_mpi_sub_int(&m, &ctx->Q, 1) == 0 && mbedtls_mpi_mod_mpi(&t, &ctx->D, &m) == 0 &&
          mbedtls_mpi_cmp_mpi(&t, &ctx->DQ) == 0;
  match = match && mbedtls_mpi_mul_mpi(&m, &ctx->QP, &ctx->Q) == 0 && mbedtls_mpi_mod_mpi(&t, &m, &ctx->P) == 0 &&
          mbedtls_mpi_cmp_int(&t, 1) == 0;
  mbedtls_mpi_free(&t);
  mbedtls_mpi_free(&m);
  return match;
}

}  // namespace

int rsa_private(mbedtls_rsa_context* ctx, const unsigned char* input, unsigned char* output) {
  if (ctx->len == 0 || ctx->len > MBEDTLS_MPI_MAX_SIZE) return MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
  mbedtls_mpi T, T1, T2;
  mbedtls_mpi_init(&T);
  mbedtls_mpi_init(&T1);
  mbedtls_mpi_init(&T2);
  int ret = mbedtls_mpi_read_binary(&T, input, ctx->len);
  if (ret == 0 && mbedtls_mpi_cmp_mpi(&T, &ctx->N) >= 0) ret = MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
  // No cached Montgomery value is passed: a context may be reloaded with
  // another key, and a stale value would give a wrong result silently.
  if (ret == 0 && g_nMX_RSA_keyFormat == 1 && !crt_values_match_d(ctx)) {
    ret = mbedtls_mpi_exp_mod(&T, &T, &ctx->D, &ctx->N, nullptr);
  } else if (ret == 0) {
    ret = mbedtls_mpi_exp_mod(&T1, &T, &ctx->DP, &ctx->P, nullptr);
    if (ret == 0) ret = mbedtls_mpi_exp_mod(&T2, &T, &ctx->DQ, &ctx->Q, nullptr);
    if (ret == 0) ret = mbedtls_mpi_sub_mpi(&T, &T1, &T2);
    if (ret == 0) ret = mbedtls_mpi_mul_mpi(&T1, &T, &ctx->QP);
    if (ret == 0) ret = mbedtls_mpi_mod_mpi(&T, &T1, &ctx->P);
    if (ret == 0) ret = mbedtls_mpi_mul_mpi(&T1, &T, &ctx->Q);
    if (ret == 0) ret = mbedtls_mpi_add_mpi(&T, &T2, &T1);
  }
  if (ret == 0) ret = mbedtls_mpi_write_binary(&T, output, ctx->len);
  mbedtls_mpi_free(&T);
  mbedtls_mpi_free(&T1);
  mbedtls_mpi_free(&T2);
  return ret;
}

void* boot_malloc(size_t size) { return std::malloc(size); }
void boot_free(void* p) { std::free(p); }

int mpi_read_binary_x(mbedtls_mpi* X, const unsigned char* bytes, size_t len) {
  size_t n = len;
  while (n > 0 && bytes[n - 1] == 0) --n;
  return mbedtls_mpi_read_binary_le(X, bytes, n);
}

namespace qvl {

size_t mpi_words32(const mbedtls_mpi* X) { return (mbedtls_mpi_size(X) + 3) / 4; }

void rsa_forget_cached_values(mbedtls_rsa_context* ctx) {
  mbedtls_mpi_free(&ctx->RN);
  mbedtls_mpi_free(&ctx->RP);
  mbedtls_mpi_free(&ctx->RQ);
}

}  // namespace qvl
