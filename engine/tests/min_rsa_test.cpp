// The minimal verifier against signatures made by openssl, for 1024, 2048
// and 4096-bit keys with the exponents 3, 65537 and 0x1374B.
#include <gtest/gtest.h>

#include <cstring>

#include "key_blob.h"
#include "key_fixtures.h"
#include "min_rsa.h"

using enginetest::OpensslKey;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The key's MinRsaKey, taken from the data part of its v3 blob.
MinRsaKey MinKey(const OpensslKey& key) {
  std::vector<unsigned char> blob(kKeyBlobV3MaxBytes);
  KeyEntry entry;
  qvl_key_entry_init(&entry);
  int size = qvl_create_key_from_file_x(0, key.Form("ned").c_str(), blob.data(), &entry, 0);
  EXPECT_EQ(size, 1076);
  MinRsaKey mk;
  std::memcpy(&mk, blob.data() + 40, sizeof mk);
  return mk;
}

std::string OpensslOut(std::vector<std::string> args) {
  auto r = enginetest::Openssl(args);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

struct Signed {
  std::string digest, signature;
};

Signed SignWithOpenssl(const OpensslKey& key, const std::string& message) {
  std::string data = key.dir() + "/message", sig = key.dir() + "/message.sig", dgst = key.dir() + "/message.sha";
  WriteFile(data, message);
  OpensslOut({"dgst", "-sha256", "-sign", key.pem(), "-out", sig, data});
  OpensslOut({"dgst", "-sha256", "-binary", "-out", dgst, data});
  return {ReadFile(dgst), ReadFile(sig)};
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(MinRsa, VerifiesOpensslSignaturesAndRefusesEveryFlippedBit) {
  for (int bits : {1024, 2048, 4096}) {
    for (unsigned long e : {3ul, 65537ul, 0x1374Bul}) {
      SCOPED_TRACE(std::to_string(bits) + " e=" + std::to_string(e));
      const OpensslKey& key = OpensslKey::Get(bits, e);
      MinRsaKey mk = MinKey(key);
      ASSERT_EQ(mk.len, static_cast<uint32_t>(bits / 32));
      ASSERT_EQ(mk.e, e);
      std::vector<uint32_t> scratch(min_rsa_scratch_words(mk.len));
      Signed s = SignWithOpenssl(key, "boot image " + std::to_string(bits) + "/" + std::to_string(e));
      ASSERT_EQ(s.signature.size(), static_cast<size_t>(bits / 8));
      EXPECT_EQ(rsa_verify(&mk, U8(s.signature), U8(s.digest), scratch.data()), 1);

      for (size_t bit : {0ul, 7ul, s.signature.size() * 4, s.signature.size() * 8 - 1}) {
        std::string sig = s.signature;
        sig[bit / 8] = static_cast<char>(sig[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_EQ(rsa_verify(&mk, U8(sig), U8(s.digest), scratch.data()), 0) << "signature bit " << bit;
      }
      for (size_t bit : {0ul, 100ul, 255ul}) {
        std::string digest = s.digest;
        digest[bit / 8] = static_cast<char>(digest[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_EQ(rsa_verify(&mk, U8(s.signature), U8(digest), scratch.data()), 0) << "digest bit " << bit;
      }
      for (uint32_t word : {0u, mk.len / 2, mk.len - 1}) {
        MinRsaKey other = mk;
        other.n[word] ^= 0x10;
        EXPECT_EQ(rsa_verify(&other, U8(s.signature), U8(s.digest), scratch.data()), 0) << "n word " << word;
      }

      // 0 and 1 are their own powers.
      std::vector<uint8_t> block(4 * mk.len, 0);
      mod_pow_F4(&mk, block.data(), scratch.data());
      EXPECT_EQ(block, std::vector<uint8_t>(4 * mk.len, 0));
      block.back() = 1;
      mod_pow_F4(&mk, block.data(), scratch.data());
      std::vector<uint8_t> one(4 * mk.len, 0);
      one.back() = 1;
      EXPECT_EQ(block, one);
    }
  }
}

// A block whose padding carries one FE among the FF bytes, raw-signed by
// openssl, is refused although its digest matches.
TEST(MinRsa, RefusesBadPaddingAndUnsupportedSizes) {
  const OpensslKey& key = OpensslKey::Get(2048);
  MinRsaKey mk = MinKey(key);
  std::vector<uint32_t> scratch(min_rsa_scratch_words(128));
  Signed s = SignWithOpenssl(key, "padding");
  auto raw_sign = [&](std::string em) {
    std::string in = key.dir() + "/em", out = key.dir() + "/em.sig";
    WriteFile(in, em);
    // The raw private operation: openssl's decryption without padding.
    OpensslOut({"pkeyutl", "-decrypt", "-inkey", key.pem(), "-pkeyopt", "rsa_padding_mode:none", "-in", in, "-out", out});
    return ReadFile(out);
  };
  const std::string prefix("\x00\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 20);
  std::string em = std::string("\x00\x01", 2) + std::string(256 - 2 - 20 - 32, '\xFF') + prefix + s.digest;
  ASSERT_EQ(em.size(), 256u);
  EXPECT_EQ(rsa_verify(&mk, U8(raw_sign(em)), U8(s.digest), scratch.data()), 1);  // the good block
  struct Case {
    size_t at;
    char value;
  } bad[] = {{0, '\x01'}, {1, '\x02'}, {40, '\xFE'}, {201, '\xFE'}, {204, '\x01'}, {210, '\x00'}};
  for (const Case& c : bad) {
    std::string broken = em;
    broken[c.at] = c.value;
    EXPECT_EQ(rsa_verify(&mk, U8(raw_sign(broken)), U8(s.digest), scratch.data()), 0) << c.at;
    EXPECT_NE(check_padding(U8(broken), 256 - 32), 0) << c.at;
  }
  EXPECT_EQ(check_padding(U8(em), 256 - 32), 0);

  for (uint32_t len : {0u, 1u, 48u, 96u, 129u, 256u}) {  // 1536 bits and other sizes: refused before any arithmetic
    MinRsaKey odd = mk;
    odd.len = len;
    EXPECT_EQ(rsa_verify(&odd, U8(s.signature), U8(s.digest), scratch.data()), 0) << len;
  }
}

TEST(MinRsa, MontgomeryValuesMatchPython) {
  for (int bits : {1024, 4096}) {
    const OpensslKey& key = OpensslKey::Get(bits);
    MinRsaKey mk = MinKey(key);
    std::string path = key.dir() + "/minkey";
    WriteFile(path, std::string(reinterpret_cast<const char*>(&mk), sizeof mk));
    auto r = enginetest::Python(
        "import sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "L = int.from_bytes(d[1032:1036], 'little')\n"
        "n = int.from_bytes(d[0:512], 'little'); rr = int.from_bytes(d[516:1028], 'little')\n"
        "n0inv = int.from_bytes(d[1028:1032], 'little')\n"
        "assert rr == pow(2, 64 * L, n), 'rr'\n"
        "assert n0inv * n % 2**32 == 2**32 - 1, 'n0inv'\n"
        "assert n.bit_length() == 32 * L, 'len'\n"
        "print('ok')\n",
        {path});
    EXPECT_EQ(r.output, "ok\n") << bits;
  }
}

}  // namespace
