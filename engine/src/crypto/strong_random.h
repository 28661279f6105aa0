// The engine's cryptographically strong generator: mbed TLS entropy collector
// feeding a CTR-DRBG. Every secret random byte (RSA key pairs, AES keys, IVs,
// anything that hides a secret) is drawn from it; never from rand().
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <cstddef>
#include <string>

class StrongRandom {
 public:
  StrongRandom();
  ~StrongRandom();
  StrongRandom(const StrongRandom&) = delete;
  StrongRandom& operator=(const StrongRandom&) = delete;

  // Seeds the DRBG from the system entropy with the caller's personalisation
  // string (for example "rsa_genkey"). Returns 0 or the mbed TLS error code
  // (always negative). Must succeed before any other call is used.
  int seed(const std::string& personalisation);
  bool seeded() const { return seeded_; }

  // Fills `len` bytes of `out`. Returns 0, or a non-zero code when the
  // generator is not seeded or the DRBG fails; on failure `out` is wiped so
  // that no half-drawn bytes are mistaken for a key.
  int fill(void* out, size_t len);

  // For mbed TLS calls that take an f_rng/p_rng pair (mbedtls_rsa_gen_key,
  // blinding in mbedtls_rsa_private, PKCS#1 padding): pass
  // StrongRandom::f_rng and rng.p_rng().
  static int f_rng(void* p_rng, unsigned char* out, size_t len);
  void* p_rng() { return &ctr_drbg_; }
  mbedtls_ctr_drbg_context* ctr_drbg() { return &ctr_drbg_; }

  // Failure code of fill() on an unseeded generator.
  static constexpr int kNotSeeded = -0x7F01;

 private:
  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context ctr_drbg_;
  bool seeded_ = false;
};

// One-shot form: seed a fresh generator with `personalisation` and fill
// `len` bytes. Returns 0 or a non-zero failure code (bytes wiped on failure).
int qvl_strong_random(const std::string& personalisation, void* out, size_t len);
