/*
 * PKCS#1 v1.5 SHA-256 signing: the encoded block is built here and raised to the private power by
 * rsa_private; the data form hashes with mbed TLS first.
 */
#include "pkcs1_sign.h"

#include <mbedtls/sha256.h>

#include <cstring>
#include <vector>

#include "rsa_engine.h"

const unsigned char kSha256DigestInfo[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

int qvl_rsa_sign_sha256(mbedtls_rsa_context* ctx, const unsigned char digest[32], unsigned char* sig) {
  const size_t len = ctx->len;
  const size_t t_len = sizeof kSha256DigestInfo + 32;
  // 00 01, at least eight FF bytes, 00, DigestInfo, digest.
  if (len < t_len + 11 || len > MBEDTLS_MPI_MAX_SIZE) return MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
  std::vector<unsigned char> em(len, 0xFF);
  em[0] = 0x00;
  em[1] = 0x01;
  // For a 256-byte key t_len is 51: FF fills bytes 2 to 203, byte 204 is 00, the DigestInfo takes
  // 205 to 223 and the digest 224 to 255.
  em[len - t_len - 1] = 0x00;
  std::memcpy(&em[len - t_len], kSha256DigestInfo, sizeof kSha256DigestInfo);
  std::memcpy(&em[len - 32], digest, 32);
  return rsa_private(ctx, em.data(), sig);
}

int qvl_rsa_sign_sha256_data(mbedtls_rsa_context* ctx, const void* data, size_t len, unsigned char* sig) {
  unsigned char digest[32];
  int ret = mbedtls_sha256_ret(static_cast<const unsigned char*>(data), len, digest, 0);
  return ret != 0 ? ret : qvl_rsa_sign_sha256(ctx, digest, sig);
}
