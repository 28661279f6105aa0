/*
 * A CTR-DRBG seeded from mbed TLS entropy: seed must succeed before fill draws any bytes, and
 * f_rng splits large requests to the DRBG's per-call limit. Both contexts live in the object and
 * are freed in the reverse order of their set-up.
 */
#include "strong_random.h"

#include <mbedtls/platform_util.h>

StrongRandom::StrongRandom() {
  mbedtls_entropy_init(&entropy_);
  mbedtls_ctr_drbg_init(&ctr_drbg_);
}

StrongRandom::~StrongRandom() {
  mbedtls_ctr_drbg_free(&ctr_drbg_);
  mbedtls_entropy_free(&entropy_);
}

int StrongRandom::seed(const std::string& personalisation) {
  // Cleared first, so that a failed reseed leaves fill refusing.
  seeded_ = false;
  int rc = mbedtls_ctr_drbg_seed(&ctr_drbg_, mbedtls_entropy_func, &entropy_,
                                 reinterpret_cast<const unsigned char*>(personalisation.data()),
                                 personalisation.size());
  if (rc != 0) return rc;
  seeded_ = true;
  return 0;
}

int StrongRandom::fill(void* out, size_t len) {
  // An empty request succeeds even on an unseeded generator.
  if (len == 0) return 0;
  int rc = seeded_ ? f_rng(&ctr_drbg_, static_cast<unsigned char*>(out), len) : kNotSeeded;
  if (rc != 0) mbedtls_platform_zeroize(out, len);
  return rc;
}

int StrongRandom::f_rng(void* p_rng, unsigned char* out, size_t len) {
  // The DRBG hands out at most MBEDTLS_CTR_DRBG_MAX_REQUEST bytes per call.
  int rc = 0;
  size_t done = 0;
  // A request of 2.5 times the limit takes three calls, two full and one half; the loop stops at
  // the first error.
  while (rc == 0 && done < len) {
    size_t n = len - done;
    if (n > MBEDTLS_CTR_DRBG_MAX_REQUEST) n = MBEDTLS_CTR_DRBG_MAX_REQUEST;
    rc = mbedtls_ctr_drbg_random(p_rng, out + done, n);
    done += n;
  }
  return rc;
}

int qvl_strong_random(const std::string& personalisation, void* out, size_t len) {
  StrongRandom rng;
  int rc = rng.seed(personalisation);
  if (rc != 0) {
    mbedtls_platform_zeroize(out, len);
    return rc;
  }
  return rng.fill(out, len);
}
