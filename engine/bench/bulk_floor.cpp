// The floor the signers are measured against (not a test): the per-byte
// work of a secured kernel image or binary and nothing else, streamed
// through one buffer of the engine's piece size (256 KiB: read, cipher and
// hash it while it is in cache). Reads the input, encrypts it with
// AES-256-CBC, hashes the encrypted bytes with SHA-256 and writes them to the
// output; then reads the output back and hashes it once more (the upgrade
// trailer's digest covers the finished file).
//
// The bootsig floor: what securing a bootloader image needs and nothing
// else. The input read whole, as the engine reads it; every byte encrypted
// with AES-256-CBC once and hashed with SHA-256 twice (once in the pieces
// whose digests the signatures and headers carry, once whole for the upgrade
// trailer); the key package's user key (its PEM) parsed once and as many RSA
// private operations as the image has signatures and trailer pieces; the
// image and its three companions written (first 64 KiB, the rest, 512 fill
// bytes and the image), the trailer last.
//
// usage: qvl_bulk_floor libcrypto|mbedtls INPUT OUTPUT
//        qvl_bulk_floor bootsig libcrypto|mbedtls KEY_PEM PRIVATE_OPERATIONS INPUT OUTPUT
#include <mbedtls/aes.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = 256 << 10;

// The two libraries behind one face: a SHA-256 stream, a CBC chain and the
// RSA private operation of a PEM key.
struct Bulk {
  virtual ~Bulk() = default;
  virtual void sha_start() = 0;
  virtual void sha_update(const uint8_t* p, size_t n) = 0;
  virtual void sha_finish(uint8_t out[32]) = 0;
  virtual void aes(uint8_t* p, size_t n) = 0;
  // The key's modulus length in bytes, 0 when the file holds no RSA key.
  virtual size_t load_key(const char* pem) = 0;
  // `in`: key-length bytes below the modulus.
  virtual bool rsa_private(const uint8_t* in, uint8_t* out) = 0;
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
    EVP_PKEY_CTX_free(sign);
    EVP_PKEY_free(key);
  }
  void sha_start() override { EVP_DigestInit_ex(md, EVP_sha256(), nullptr); }
  void sha_update(const uint8_t* p, size_t n) override { EVP_DigestUpdate(md, p, n); }
  void sha_finish(uint8_t out[32]) override { EVP_DigestFinal_ex(md, out, nullptr); }
  void aes(uint8_t* p, size_t n) override {
    int out = 0;
    EVP_EncryptUpdate(cipher, p, &out, p, static_cast<int>(n));
  }
  size_t load_key(const char* pem) override {
    FILE* f = std::fopen(pem, "rb");
    if (!f) return 0;
    key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!key || !(sign = EVP_PKEY_CTX_new(key, nullptr)) || EVP_PKEY_sign_init(sign) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(sign, RSA_NO_PADDING) <= 0)
      return 0;
    length = static_cast<size_t>(EVP_PKEY_get_size(key));
    return length;
  }
  bool rsa_private(const uint8_t* in, uint8_t* out) override {
    size_t n = length;
    return EVP_PKEY_sign(sign, out, &n, in, length) > 0;
  }
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* sign = nullptr;
  size_t length = 0;
};

struct MbedTls : Bulk {
  mbedtls_sha256_context sha;
  mbedtls_aes_context ctx;
  uint8_t iv[16];
  MbedTls(const uint8_t key[32], const uint8_t iv_in[16]) {
    mbedtls_sha256_init(&sha);
    mbedtls_aes_init(&ctx);
    mbedtls_pk_init(&pk);
    mbedtls_aes_setkey_enc(&ctx, key, 256);
    std::memcpy(iv, iv_in, sizeof iv);
  }
  ~MbedTls() override {
    mbedtls_sha256_free(&sha);
    mbedtls_aes_free(&ctx);
    mbedtls_pk_free(&pk);
  }
  void sha_start() override { mbedtls_sha256_starts_ret(&sha, 0); }
  void sha_update(const uint8_t* p, size_t n) override { mbedtls_sha256_update_ret(&sha, p, n); }
  void sha_finish(uint8_t out[32]) override { mbedtls_sha256_finish_ret(&sha, out); }
  void aes(uint8_t* p, size_t n) override { mbedtls_aes_crypt_cbc(&ctx, MBEDTLS_AES_ENCRYPT, n, iv, p, p); }
  size_t load_key(const char* pem) override {
    if (mbedtls_pk_parse_keyfile(&pk, pem, nullptr) != 0 || mbedtls_pk_get_type(&pk) != MBEDTLS_PK_RSA) return 0;
    return mbedtls_rsa_get_len(mbedtls_pk_rsa(pk));
  }
  // The CRT form, without blinding (the engine blinds neither).
  bool rsa_private(const uint8_t* in, uint8_t* out) override {
    return mbedtls_rsa_private(mbedtls_pk_rsa(pk), nullptr, nullptr, in, out) == 0;
  }
  mbedtls_pk_context pk;
};

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

bool write_file(const std::string& path, const uint8_t* p, size_t n) {
  FilePtr f(std::fopen(path.c_str(), "wb"), std::fclose);
  return f && std::fwrite(p, 1, n, f.get()) == n && std::fflush(f.get()) == 0;
}

constexpr size_t kBl2Area = 64 << 10;
constexpr size_t kFill = 512;
constexpr size_t kTrailer = 512;

int bootsig(Bulk* bulk, const char* pem, long operations, const char* input, const std::string& output) {
  std::vector<uint8_t> img;
  {
    FilePtr in(std::fopen(input, "rb"), std::fclose);
    if (!in) return 1;
    std::vector<uint8_t> buf(kPiece);
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0;) img.insert(img.end(), buf.data(), buf.data() + n);
  }
  if (img.size() <= kBl2Area) return 1;
  const size_t len = bulk->load_key(pem);
  if (len == 0 || kTrailer % len != 0) return 1;
  uint8_t digest[32];
  const size_t whole = img.size() / 16 * 16;
  bulk->aes(img.data(), whole);
  bulk->sha_start();
  bulk->sha_update(img.data(), whole);
  bulk->sha_finish(digest);
  std::vector<uint8_t> block(len, 0), sig(len);
  for (long i = 0; i < operations; ++i) {
    std::memcpy(block.data() + 1, digest, sizeof digest);
    block[1] ^= static_cast<uint8_t>(i);
    if (!bulk->rsa_private(block.data(), sig.data())) return 1;
  }
  std::vector<uint8_t> sd(kFill, 0);
  sd.insert(sd.end(), img.begin(), img.end());
  if (!write_file(output + ".usb.bl2", img.data(), kBl2Area) ||
      !write_file(output + ".usb.tpl", img.data() + kBl2Area, img.size() - kBl2Area) ||
      !write_file(output + ".sd.bin", sd.data(), sd.size()))
    return 1;
  bulk->sha_start();
  bulk->sha_update(img.data(), img.size());
  bulk->sha_finish(digest);
  img.insert(img.end(), kTrailer, 0);
  return write_file(output, img.data(), img.size()) ? 0 : 1;
}

std::unique_ptr<Bulk> library(const char* name) {
  const uint8_t key[32] = {1}, iv[16] = {2};
  if (std::strcmp(name, "libcrypto") == 0) return std::unique_ptr<Bulk>(new Libcrypto(key, iv));
  if (std::strcmp(name, "mbedtls") == 0) return std::unique_ptr<Bulk>(new MbedTls(key, iv));
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "bootsig") == 0) {
    std::unique_ptr<Bulk> bulk = library(argv[2]);
    const long operations = std::strtol(argv[4], nullptr, 10);
    if (bulk && operations > 0) return bootsig(bulk.get(), argv[3], operations, argv[5], argv[6]);
  }
  std::unique_ptr<Bulk> bulk = argc == 4 ? library(argv[1]) : nullptr;
  if (!bulk) {
    std::fprintf(stderr,
                 "usage: %s libcrypto|mbedtls INPUT OUTPUT\n"
                 "       %s bootsig libcrypto|mbedtls KEY_PEM PRIVATE_OPERATIONS INPUT OUTPUT\n",
                 argv[0], argv[0]);
    return 2;
  }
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
