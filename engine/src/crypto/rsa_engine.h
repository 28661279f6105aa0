// The engine's own RSA primitives on top of mbed TLS: the context set-up,
// the private-key operation with the process-wide key-format flag, and the
// little-endian number reader of the key records.
#pragma once

#include <mbedtls/bignum.h>
#include <mbedtls/rsa.h>

#include <cstddef>

// 1: the private operation computes x^D mod N (binary key files, whose CRT
// values may be missing or belong to another key), through the CRT values only
// when they are exactly those of N and D; 0: it uses the CRT values. Cleared by every
// rsa_init and at the start of every key-file load, set by the loader for the
// binary forms.
extern int g_nMX_RSA_keyFormat;

// mbedtls_rsa_init (all fields zero, padding and hash stored); clears the flag.
void rsa_init(mbedtls_rsa_context* ctx, int padding, int hash_id);

// The private-key operation on a big-endian block of ctx->len bytes; the
// block must be below N. 0 or the library's error code.
int rsa_private(mbedtls_rsa_context* ctx, const unsigned char* input, unsigned char* output);

// Plain wrappers of the C library's allocator for the engine's big buffers.
void* boot_malloc(size_t size);
void boot_free(void* p);

// X = the little-endian number in `len` bytes (zero bytes at the most
// significant end do not count). 0 or the library's allocation error.
int mpi_read_binary_x(mbedtls_mpi* X, const unsigned char* bytes, size_t len);

namespace qvl {

// The number of 32-bit words that hold X, from its byte size (the library's
// own limbs are 64 bits wide).
size_t mpi_words32(const mbedtls_mpi* X);

// Forgets the Montgomery values the library caches in a context, which turn
// stale when another key is read into it.
void rsa_forget_cached_values(mbedtls_rsa_context* ctx);

// An RSA context that lives on the caller's stack: set up with rsa_init
// (PKCS#1 v1.5, no hash) and released at the end of its scope.
struct RsaContext {
  RsaContext() { rsa_init(&ctx, MBEDTLS_RSA_PKCS_V15, 0); }
  ~RsaContext() { mbedtls_rsa_free(&ctx); }
  RsaContext(const RsaContext&) = delete;
  RsaContext& operator=(const RsaContext&) = delete;
  mbedtls_rsa_context ctx;
};

}  // namespace qvl
