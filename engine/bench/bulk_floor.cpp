// The floor the signers are measured against (not a test): the per-byte
// work of a secured kernel image or binary and nothing else, streamed
// through one buffer of the engine's piece size (256 KiB: read, cipher and
// hash it while it is in cache). Reads the input, encrypts it with
// AES-256-CBC, hashes the encrypted bytes with SHA-256 and writes them to the
// output; then reads the output back and hashes it once more (the upgrade
// trailer's digest covers the finished file).
//
// usage: qvl_bulk_floor libcrypto|mbedtls INPUT OUTPUT
#include <mbedtls/aes.h>
#include <mbedtls/sha256.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = 256 << 10;

// The two libraries behind one face: a SHA-256 stream and a CBC chain.
struct Bulk {
  virtual ~Bulk() = default;
  virtual void sha_start() = 0;
  virtual void sha_update(const uint8_t* p, size_t n) = 0;
  virtual void sha_finish(uint8_t out[32]) = 0;
  virtual void aes(uint8_t* p, size_t n) = 0;
};

struct Libcrypto : Bulk {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  Libcrypto(const uint8_t key[32], const uint8_t iv[16]) {
    EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(cipher, 0);
  }
  ~Libcrypto() override {
    EVP_MD_CTX_free(md);
    EVP_CIPHER_CTX_free(cipher);
  }
  void sha_start() override { EVP_DigestInit_ex(md, EVP_sha256(), nullptr); }
  void sha_update(const uint8_t* p, size_t n) override { EVP_DigestUpdate(md, p, n); }
  void sha_finish(uint8_t out[32]) override { EVP_DigestFinal_ex(md, out, nullptr); }
  void aes(uint8_t* p, size_t n) override {
    int out = 0;
    EVP_EncryptUpdate(cipher, p, &out, p, static_cast<int>(n));
  }
};

struct MbedTls : Bulk {
  mbedtls_sha256_context sha;
  mbedtls_aes_context ctx;
  uint8_t iv[16];
  MbedTls(const uint8_t key[32], const uint8_t iv_in[16]) {
    mbedtls_sha256_init(&sha);
    mbedtls_aes_init(&ctx);
    mbedtls_aes_setkey_enc(&ctx, key, 256);
    std::memcpy(iv, iv_in, sizeof iv);
  }
  ~MbedTls() override {
    mbedtls_sha256_free(&sha);
    mbedtls_aes_free(&ctx);
  }
  void sha_start() override { mbedtls_sha256_starts_ret(&sha, 0); }
  void sha_update(const uint8_t* p, size_t n) override { mbedtls_sha256_update_ret(&sha, p, n); }
  void sha_finish(uint8_t out[32]) override { mbedtls_sha256_finish_ret(&sha, out); }
  void aes(uint8_t* p, size_t n) override { mbedtls_aes_crypt_cbc(&ctx, MBEDTLS_AES_ENCRYPT, n, iv, p, p); }
};

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "libcrypto") != 0 && std::strcmp(argv[1], "mbedtls") != 0)) {
    std::fprintf(stderr, "usage: %s libcrypto|mbedtls INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  const uint8_t key[32] = {1}, iv[16] = {2};
  std::unique_ptr<Bulk> bulk;
  if (std::strcmp(argv[1], "libcrypto") == 0)
    bulk.reset(new Libcrypto(key, iv));
  else
    bulk.reset(new MbedTls(key, iv));
  std::vector<uint8_t> buf(kPiece);
  uint8_t digest[32];
  {
    FilePtr in(std::fopen(argv[2], "rb"), std::fclose), out(std::fopen(argv[3], "wb"), std::fclose);
    if (!in || !out) return 1;
    bulk->sha_start();
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0;) {
      n = n / 16 * 16;  // the engine pads to 512; the floor leaves a tail out
      bulk->aes(buf.data(), n);
      bulk->sha_update(buf.data(), n);
      if (std::fwrite(buf.data(), 1, n, out.get()) != n) return 1;
    }
    bulk->sha_finish(digest);
    if (std::fflush(out.get()) != 0) return 1;
  }
  FilePtr back(std::fopen(argv[3], "rb"), std::fclose);
  if (!back) return 1;
  bulk->sha_start();
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), back.get())) > 0;) bulk->sha_update(buf.data(), n);
  bulk->sha_finish(digest);
  return 0;
}
