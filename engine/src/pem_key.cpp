#include "pem_key.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base64.h"
#include "rsa_engine.h"

namespace {

constexpr int kFailed = -1;
constexpr size_t kLineBytes = 4096;        // 4095 characters and the zero
constexpr size_t kMaxBlockText = 16 * 1024;  // Base64 of one block

// The INTEGER headers of the fixed-length DER and the value length each
// introduces (a value with its top bit set carries one zero byte more).
struct IntegerHeader {
  unsigned char bytes[5];
  size_t size;
  size_t value_len;
};
const IntegerHeader kHeaders[] = {
    {{0x02, 0x03}, 2, 3},
    {{0x02, 0x40}, 2, 64},
    {{0x02, 0x41, 0x00}, 3, 64},
    {{0x02, 0x81, 0x80}, 3, 128},
    {{0x02, 0x81, 0x81, 0x00}, 4, 128},
    {{0x02, 0x82, 0x01, 0x00}, 4, 256},
    {{0x02, 0x82, 0x01, 0x01, 0x00}, 5, 256},
    {{0x02, 0x82, 0x02, 0x00}, 4, 512},
    {{0x02, 0x82, 0x02, 0x01, 0x00}, 5, 512},
};

const IntegerHeader* match_header(const unsigned char* p, size_t avail) {
  for (const IntegerHeader& h : kHeaders) {
    if (h.size <= avail && std::memcmp(p, h.bytes, h.size) == 0) return &h;
  }
  return nullptr;
}

// Collects the Base64 text of the key block; false when no BEGIN marker of
// a key or AES block was seen or the block is too long.
bool read_key_text(FILE* f, std::string* text) {
  const std::string key_begin = qvl_pem_armour("BEGIN", kPemKeyLabel), key_end = qvl_pem_armour("END", kPemKeyLabel);
  const std::string aes_begin = qvl_pem_armour("BEGIN", kPemAesLabel), aes_end = qvl_pem_armour("END", kPemAesLabel);
  bool found = false, in_key = false;
  char line[kLineBytes];
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    if (key_begin == line) {
      found = in_key = true;
    } else if (aes_begin == line) {
      found = true;
      in_key = false;
    } else if (key_end == line || aes_end == line) {
      in_key = false;
    } else if (in_key) {
      if (text->size() + n > kMaxBlockText) return false;
      text->append(line, n);
    }
  }
  return found;
}

}  // namespace

std::string qvl_pem_armour(const char* word, const char* label) {
  return std::string("-----") + word + " " + label + "-----";
}

int qvl_k5_load_pem_key(mbedtls_rsa_context* ctx, const char* path) {
  if (!path || !*path) return kFailed;
  FILE* f = std::fopen(path, "r");
  if (!f) return kFailed;
  std::string text;
  bool found = read_key_text(f, &text);
  std::fclose(f);
  if (!found) return kFailed;

  std::vector<unsigned char> der(base64::decoded_capacity(text.size()) + 1);
  long der_len = base64::Decrypt(text.data(), text.size(), der.data());

  // Set the context up again, keeping its padding: a key read before into
  // the same context is released, and the flag is cleared.
  int padding = ctx->padding, hash_id = ctx->hash_id;
  mbedtls_rsa_free(ctx);
  rsa_init(ctx, padding, hash_id);
  if (der_len < 7) return kFailed;

  // The sequence length may claim more than was decoded; the walk never
  // reads past the decoded bytes.
  size_t total = 4 + ((static_cast<size_t>(der[2]) << 8) | der[3]);
  if (total > static_cast<size_t>(der_len)) total = static_cast<size_t>(der_len);
  mbedtls_mpi* const parts[] = {&ctx->N, &ctx->E, &ctx->D, &ctx->P, &ctx->Q, &ctx->DP, &ctx->DQ, &ctx->QP};
  size_t pos = 7;  // 30 82 L1 L0 02 01 00
  for (mbedtls_mpi* part : parts) {
    if (pos >= total) break;
    const IntegerHeader* h = match_header(&der[pos], total - pos);
    if (!h || total - pos - h->size < h->value_len) return kFailed;
    pos += h->size;
    if (mbedtls_mpi_read_binary(part, &der[pos], h->value_len) != 0) return kFailed;
    pos += h->value_len;
  }
  ctx->len = mbedtls_mpi_size(&ctx->N);
  return 0;
}
