#include "pem_key.h"

#include <mbedtls/platform_util.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "file_io.h"
#include "base64.h"
#include "log.h"
#include "result_codes.h"
#include "rsa_engine.h"

namespace {

constexpr size_t kLineBytes = 4096;        // 4095 characters and the zero
constexpr size_t kMaxBlockText = 16 * 1024;  // Base64 of one block

// The INTEGER headers of the fixed-length DER and the value length each
// introduces (a value with its top bit set carries one zero byte more).
struct IntegerHeader {
  unsigned char bytes[5];
  size_t size;
  size_t value_len;
  bool padded;  // ends in the zero byte in front of a value whose top bit is set
};
const IntegerHeader kHeaders[] = {
    {{0x02, 0x03}, 2, 3, false},  // E
    {{0x02, 0x40}, 2, 64, false},
    {{0x02, 0x41, 0x00}, 3, 64, true},
    {{0x02, 0x81, 0x80}, 3, 128, false},
    {{0x02, 0x81, 0x81, 0x00}, 4, 128, true},
    {{0x02, 0x82, 0x01, 0x00}, 4, 256, false},
    {{0x02, 0x82, 0x01, 0x01, 0x00}, 5, 256, true},
    {{0x02, 0x82, 0x02, 0x00}, 4, 512, false},
    {{0x02, 0x82, 0x02, 0x01, 0x00}, 5, 512, true},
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
  if (!path || !*path) return kPemNoFile;
  FILE* f = qvl::open_input(path);
  if (!f) return kPemNoFile;
  std::string text;
  bool found = read_key_text(f, &text);
  std::fclose(f);
  if (!found) return kPemNoKeyText;

  std::vector<unsigned char> der(base64::decoded_capacity(text.size()) + 1);
  long der_len = base64::Decrypt(text.data(), text.size(), der.data());

  // Set the context up again, keeping its padding: a key read before into
  // the same context is released, and the flag is cleared.
  int padding = ctx->padding, hash_id = ctx->hash_id;
  mbedtls_rsa_free(ctx);
  rsa_init(ctx, padding, hash_id);
  if (der_len < 7) return kPemBadDer;

  // The sequence length may claim more than was decoded; the walk never
  // reads past the decoded bytes.
  size_t total = 4 + ((static_cast<size_t>(der[2]) << 8) | der[3]);
  if (total > static_cast<size_t>(der_len)) total = static_cast<size_t>(der_len);
  mbedtls_mpi* const parts[] = {&ctx->N, &ctx->E, &ctx->D, &ctx->P, &ctx->Q, &ctx->DP, &ctx->DQ, &ctx->QP};
  size_t pos = 7;  // 30 82 L1 L0 02 01 00
  for (mbedtls_mpi* part : parts) {
    if (pos >= total) break;
    const IntegerHeader* h = match_header(&der[pos], total - pos);
    if (!h || total - pos - h->size < h->value_len) return kPemBadDer;
    pos += h->size;
    if (mbedtls_mpi_read_binary(part, &der[pos], h->value_len) != 0) return kPemBadDer;
    pos += h->value_len;
  }
  ctx->len = mbedtls_mpi_size(&ctx->N);
  return 0;
}

namespace {

// The header of a component of `len` bytes whose first value byte is `top`.
bool integer_header(size_t len, unsigned char top, std::vector<unsigned char>* out) {
  for (const IntegerHeader& h : kHeaders) {
    if (h.value_len == len && len != 3 && h.padded == (top >= 0x80)) {
      out->insert(out->end(), h.bytes, h.bytes + h.size);
      return true;
    }
  }
  return false;
}

// Base64 of `data` in lines of 64, checked by decoding it again.
bool write_block(FILE* f, const char* label, const unsigned char* data, size_t len, const char* what) {
  std::string text(base64::encoded_length(len) + 1, '\0');
  text.resize(base64::Encrypt(data, len, &text[0]));
  std::fprintf(f, "%s\n", qvl_pem_armour("BEGIN", label).c_str());
  for (size_t i = 0; i < text.size(); i += 64) std::fprintf(f, "%s\n", text.substr(i, 64).c_str());
  std::fprintf(f, "%s\n", qvl_pem_armour("END", label).c_str());

  std::vector<unsigned char> back(base64::decoded_capacity(text.size()) + 1);
  long n = base64::Decrypt(text.data(), text.size(), back.data());
  if (n != static_cast<long>(len) || std::memcmp(back.data(), data, len) != 0) {
    // The secret bytes themselves are never shown.
    std::printf("\nqvl log : fail to verify%s -> \n", what);
    std::printf("qvl log org: %zu bytes\n", len);
    std::printf("qvl log verify: %ld bytes differ\n", n);
  }
  return !std::ferror(f);
}

}  // namespace

int qvl_pem_der(const mbedtls_rsa_context* ctx, std::vector<unsigned char>* der) {
  const mbedtls_mpi* const parts[] = {&ctx->N, &ctx->E, &ctx->D, &ctx->P, &ctx->Q, &ctx->DP, &ctx->DQ, &ctx->QP};
  der->assign({0x30, 0x82, 0x00, 0x00, 0x02, 0x01, 0x00});
  for (const mbedtls_mpi* part : parts) {
    const size_t len = part == &ctx->E ? 3 : 4 * qvl::mpi_words32(part);
    std::vector<unsigned char> value(len);
    if (len == 0 || mbedtls_mpi_write_binary(part, value.data(), len) != 0) return static_cast<int>(len ? len : 1);
    if (part == &ctx->E) {
      der->insert(der->end(), {0x02, 0x03});
    } else if (!integer_header(len, value[0], der)) {
      return static_cast<int>(len);
    }
    der->insert(der->end(), value.begin(), value.end());
  }
  const size_t body = der->size() - 4;
  (*der)[2] = static_cast<unsigned char>(body >> 8);
  (*der)[3] = static_cast<unsigned char>(body);
  return 0;
}

int qvl_write_pem_key_file(FILE* f, const mbedtls_rsa_context* ctx, const PemKeyFacts& facts) {
  std::vector<unsigned char> der;
  int bad = qvl_pem_der(ctx, &der);
  if (bad != 0) {
    qvl_fail_text("qvl log : Illegal Quarevl RSA key file! nBlkSize=%d\n", bad);
    return kPemIllegalBlockSize;
  }
  bool ok = write_block(f, kPemKeyLabel, der.data(), der.size(), "");
  mbedtls_platform_zeroize(der.data(), der.size());
  if (facts.aes_key) {
    unsigned char aes[96] = {0};
    std::memcpy(aes, facts.aes_key, 32);
    ok = write_block(f, kPemAesLabel, aes, sizeof aes, " AES key") && ok;
    mbedtls_platform_zeroize(aes, sizeof aes);
  }
  const std::tm& t = facts.when;
  std::fprintf(f, "%s\n", qvl_pem_armour("BEGIN", kPemHelpLabel).c_str());
  std::fprintf(f, "Quarvel RSA%04d[E=0x%X]%skey file\n", facts.keylen, facts.exponent, facts.aes_key ? " and AES " : " ");
  std::fprintf(f, "File : %s\n", facts.path.c_str());
  std::fprintf(f, "Date : %04d/%02d/%02d %02d:%02d:%02d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
               t.tm_min, t.tm_sec);
  std::fprintf(f, "%s\n", qvl_pem_armour("END", kPemHelpLabel).c_str());
  return ok && !std::ferror(f) ? 0 : kPemWriteFailed;
}
