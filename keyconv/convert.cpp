// The converter uses OpenSSL's RSA interface, deprecated in OpenSSL 3 but
// still provided; the declarations are taken without the deprecation marks.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "convert.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "input_file.h"
#include "ks_formats/le_bytes.h"

namespace {

// An encrypted PEM file must fail at once, not wait for a password typed on
// a terminal that the graphical tool never shows.
int NoPassword(char*, int, int, void*) { return -1; }

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Copies `value` (below 2^(32 * words)) into `out` as words, least
// significant first.
bool ToWords(const BIGNUM* value, uint32_t* out, size_t words) {
  unsigned char bytes[kMincryptMaxWords * 4];
  if (BN_bn2lebinpad(value, bytes, static_cast<int>(words * 4)) < 0) return false;
  for (size_t i = 0; i < words; ++i) out[i] = ksfmt::GetLe32(bytes + 4 * i);
  return true;
}

}  // namespace

rsa_st* read_key(const char* path) {
  printf("read_key '%s'\n", path);
  // Only a regular file: a FIFO or a device would block or never end.
  std::string error;
  FILE* f = ksio::OpenInput(path, &error);
  if (!f) {
    printf("%s\nFailed to open '%s'\n", error.c_str(), path);
    return nullptr;
  }
  RSA* key = PEM_read_RSAPrivateKey(f, nullptr, NoPassword, nullptr);
  fclose(f);
  if (!key) printf("Failed to read key\n");
  return key;
}

bool convert_to_mincrypt(const rsa_st* rsa, RSAPublicKey* pkey) {
  memset(pkey, 0, sizeof *pkey);
  const int size = RSA_size(rsa);
  if (size != 128 && size != 256 && size != 512) return false;

  const BIGNUM* n = nullptr;
  const BIGNUM* e = nullptr;
  RSA_get0_key(rsa, &n, &e, nullptr);
  // n0inv exists only for an odd modulus, and the exponent field holds 32
  // bits: anything else would give a record that verifies nothing.
  if (!n || !e || BN_is_negative(n) || !BN_is_odd(n)) return false;
  if (BN_is_negative(e) || BN_num_bits(e) > 32) return false;

  const size_t words = static_cast<size_t>(size) / 4;
  pkey->len = static_cast<uint32_t>(words);

  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  Bn r(BN_new()), rr(BN_new()), word_mod(BN_new()), n0(BN_new()), n0_inverse(BN_new());
  if (!ctx || !r || !rr || !word_mod || !n0 || !n0_inverse) return false;

  // rr = R^2 mod n, R = 2^(32 * len).
  if (!BN_set_bit(r.get(), static_cast<int>(words * 32)) ||
      !BN_mod_sqr(rr.get(), r.get(), n, ctx.get()))
    return false;

  // n0inv = 2^32 - (n mod 2^32)^-1 mod 2^32.
  if (!BN_set_bit(word_mod.get(), 32) || !BN_nnmod(n0.get(), n, word_mod.get(), ctx.get()) ||
      !BN_mod_inverse(n0_inverse.get(), n0.get(), word_mod.get(), ctx.get()))
    return false;
  pkey->n0inv = static_cast<uint32_t>(0x100000000ULL - BN_get_word(n0_inverse.get()));

  if (!ToWords(n, pkey->n, words) || !ToWords(rr.get(), pkey->rr, words)) return false;
  pkey->exponent = static_cast<uint32_t>(BN_get_word(e));
  return true;
}
