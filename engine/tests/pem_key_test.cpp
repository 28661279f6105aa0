// Base64 and the PEM key reader, and the rsacheck command over both key
// file kinds.
#include <gtest/gtest.h>

#include <string>

#include "base64.h"
#include "key_fixtures.h"
#include "key_loader.h"
#include "pem_key.h"

using enginetest::Engine;
using enginetest::OpensslKey;
using enginetest::RsaContext;
using enginetest::SameNumber;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string Encode(const std::string& bytes) {
  std::string out(base64::encoded_length(bytes.size()) + 1, '\0');
  size_t n = base64::Encrypt(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out[0]);
  EXPECT_EQ(out[n], '\0');
  out.resize(n);
  return out;
}

std::string Decode(const std::string& text) {
  std::string out(base64::decoded_capacity(text.size()) + 1, '\x55');
  long n = base64::Decrypt(text.data(), text.size(), reinterpret_cast<unsigned char*>(&out[0]));
  if (n < 0) return "<refused>";
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Base64, RfcVectorsAndRoundTrips) {
  const std::pair<std::string, std::string> rfc4648[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : rfc4648) {
    EXPECT_EQ(Encode(plain), coded);
    EXPECT_EQ(Decode(coded), plain);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  auto py = enginetest::Python("import base64;print(base64.b64encode(bytes(range(256))).decode(),end='')");
  EXPECT_EQ(Encode(all), py.output);
  EXPECT_EQ(Decode(Encode(all)), all);
  EXPECT_EQ(Encode(std::string(96, '\x07')).size(), 128u);  // the AES block: two full lines
  EXPECT_EQ(Decode("Zm9vY"), "<refused>");
  // Characters outside the alphabet are read as 0, never as a table index.
  std::string odd = "\x80\xFF\n*";
  EXPECT_EQ(Decode(odd).size(), 3u);
}

// The PEM reader on the fixed-length files (as the engine writes them) and
// on openssl's own minimal-length encoding.
TEST(PemReader, ReadsFixedLengthKeysWithEitherLineEnd) {
  for (int bits : {1024, 2048}) {
    const OpensslKey& key = OpensslKey::Get(bits);
    for (const char* form : {"pem", "pem-crlf"}) {
      SCOPED_TRACE(std::string(form) + " " + std::to_string(bits));
      RsaContext ctx;
      std::string path = key.Form(form);
      g_nMX_RSA_keyFormat = 1;
      ASSERT_EQ(qvl_k5_load_pem_key(&ctx.ctx, path.c_str()), 0);
      EXPECT_EQ(g_nMX_RSA_keyFormat, 0);  // used with its CRT values
      EXPECT_EQ(ctx.ctx.len, static_cast<size_t>(bits / 8));
      EXPECT_TRUE(SameNumber(&ctx.ctx.N, key, "N"));
      EXPECT_TRUE(SameNumber(&ctx.ctx.E, key, "E"));
      EXPECT_TRUE(SameNumber(&ctx.ctx.QP, key, "QP"));
      EXPECT_EQ(qvl_rsa_key_check(&ctx.ctx, 0), 0);
    }
  }
}

// A PEM text around a DER given in hex.
std::string PemOf(const std::string& der_hex, const char* label = "RSA PRIVATE KEY") {
  auto r = enginetest::Python(
      "import base64,sys\n"
      "t=base64.b64encode(bytes.fromhex(sys.argv[1])).decode()\n"
      "print('-----BEGIN %s-----' % sys.argv[2])\n"
      "for i in range(0,len(t),64): print(t[i:i+64])\n"
      "print('-----END %s-----' % sys.argv[2])\n",
      {der_hex, label});
  return r.output;
}

TEST(PemReader, RefusesWhatTheFixedEncodingDoesNotDescribe) {
  TempDir dir;
  const std::string n64 = "0240" + std::string(128, '7');
  struct Case {
    const char* name;
    std::string text;
    int result;
  } cases[] = {
      {"no-marker", "just text\n", -1},
      {"aes-block-only", PemOf("00112233", "AES KEY"), -1},
      {"empty-key-block", "-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY-----\n", -1},
      {"short-der", PemOf("30820003020100"), 0},  // nothing after the version: no component
      {"d-of-255-bytes", PemOf("308201080201000240" + std::string(128, '7') + "0203010001" + "0281FF" +
                               std::string(510, '5')),
       -1},
      {"length-claims-more", PemOf("3082ffff020100" + n64 + "0203010001"), 0},  // read up to the data's end
      {"value-cut-short", PemOf("30820100020100" + std::string("0240") + std::string(20, '7')), -1},
      {"base64-not-multiple-of-4", "-----BEGIN RSA PRIVATE KEY-----\nMIIB\nAB\n-----END RSA PRIVATE KEY-----\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    WriteFile(path, c.text);
    RsaContext ctx;
    EXPECT_EQ(qvl_k5_load_pem_key(&ctx.ctx, path.c_str()), c.result);
    EXPECT_NE(qvl_rsa_key_verify(&ctx.ctx), 0);
  }
  RsaContext ctx;
  EXPECT_EQ(qvl_k5_load_pem_key(&ctx.ctx, nullptr), -1);
  EXPECT_EQ(qvl_k5_load_pem_key(&ctx.ctx, dir.file("missing").c_str()), -1);
}

TEST(RsaCheck, ReportsEachKeyItLooksAt) {
  const OpensslKey& key = OpensslKey::Get(2048);
  TempDir dir;
  const std::string ned = key.Form("ned"), pem = key.Form("pem"), nex = key.Form("nex");
  const std::string missing = dir.file("missing.k2a");
  struct Case {
    std::vector<std::string> args;
    int status;           // 0 or non-zero
    std::string output;   // expected to be contained
  } cases[] = {
      {{"--rsacheck"}, 1, " rsacheck fail[-20]!"},
      {{"--rsacheck", "--rsakey", ned}, 0, "qvl log : verify key [" + ned + "] ... pass!\n"},
      {{"--rsacheck", "--pemkey", pem}, 0, "qvl log : verify key [" + pem + "] ... pass!\n"},
      {{"--rsacheck", "--rsakey", nex}, 1, " ... fail!\n"},
      {{"--rsacheck", "--rsakey", nex, "--pemkey", pem}, 0, "] ... fail!\nqvl log : verify key [" + pem + "] ... pass!"},
      {{"--rsacheck", "--rsakey", missing}, 1, "qvl log : verify key [" + missing + "] ...qvl log : load file fail!"},
      {{"--rsacheck", "--pemkey", missing}, 1, "] ...load file fail!"},
      {{"--rsacheck", "--pemkey", key.pem()}, -1, "qvl log : verify key ["},  // openssl's own encoding
  };
  for (const Case& c : cases) {
    auto r = Engine(c.args);
    SCOPED_TRACE(r.output);
    if (c.status >= 0) {
      EXPECT_EQ(r.status == 0, c.status == 0);
    }
    EXPECT_NE(r.output.find(c.output), std::string::npos);
  }
  EXPECT_EQ(Engine({"--rsacheck"}).output, "qvl log: error! no key to check: give --rsakey or --pemkey\n" +
                                               std::string(ENGINE_BIN) + " rsacheck fail[-20]!\n");
}

}  // namespace

namespace {

// Sets a component to `bytes` bytes of `top` followed by 0x11 bytes.
void SetNumber(mbedtls_mpi* x, size_t bytes, unsigned char top) {
  std::vector<unsigned char> v(bytes, 0x11);
  v[0] = top;
  mbedtls_mpi_read_binary(x, v.data(), v.size());
}

TEST(PemWriter, FixedLengthDerHeaders) {
  RsaContext ctx;
  SetNumber(&ctx.ctx.N, 256, 0xC0);  // top bit set: 02 82 01 01 00
  mbedtls_mpi_lset(&ctx.ctx.E, 3);   // always three bytes: 02 03 00 00 03
  SetNumber(&ctx.ctx.D, 255, 0x7F);  // a zero top byte is still written: 02 82 01 00 00 7F
  SetNumber(&ctx.ctx.P, 128, 0x40);  // 02 81 80
  SetNumber(&ctx.ctx.Q, 128, 0x80);  // 02 81 81 00
  for (mbedtls_mpi* x : {&ctx.ctx.DP, &ctx.ctx.DQ, &ctx.ctx.QP}) SetNumber(x, 128, 0x01);
  std::vector<unsigned char> der;
  ASSERT_EQ(qvl_pem_der(&ctx.ctx, &der), 0);
  std::string hex = enginetest::Hex(std::string(der.begin(), der.end()));
  EXPECT_EQ(hex.substr(0, 4), "3082");
  EXPECT_EQ(std::stoul(hex.substr(4, 4), nullptr, 16), der.size() - 4);
  EXPECT_EQ(hex.substr(8, 16), "0201000282010100");
  size_t e_at = 14 + 2 * (5 + 256);
  EXPECT_EQ(hex.substr(e_at, 10), "0203000003");
  EXPECT_EQ(hex.substr(e_at + 10, 12), "02820100007f");
  size_t p_at = e_at + 10 + 2 * (4 + 256);
  EXPECT_EQ(hex.substr(p_at, 8), "02818040");
  EXPECT_EQ(hex.substr(p_at + 2 * (3 + 128), 10), "0281810080");
  EXPECT_EQ(der.size(), 7 + (5 + 256) + 5 + (4 + 256) + (3 + 128) + (4 + 128) + 3 * (3 + 128));
  // The reader takes the same bytes back.
  TempDir dir;
  std::string text(base64::encoded_length(der.size()) + 1, '\0');
  text.resize(base64::Encrypt(der.data(), der.size(), &text[0]));
  WriteFile(dir.file("k.pem"), "-----BEGIN RSA PRIVATE KEY-----\n" + text + "\n-----END RSA PRIVATE KEY-----\n");
  RsaContext back;
  ASSERT_EQ(qvl_k5_load_pem_key(&back.ctx, dir.file("k.pem").c_str()), 0);
  EXPECT_EQ(mbedtls_mpi_cmp_mpi(&back.ctx.D, &ctx.ctx.D), 0);
  EXPECT_EQ(mbedtls_mpi_cmp_mpi(&back.ctx.Q, &ctx.ctx.Q), 0);
  // A component of a length the encoding has no header for.
  SetNumber(&ctx.ctx.P, 100, 0x40);
  EXPECT_EQ(qvl_pem_der(&ctx.ctx, &der), 100);
}

}  // namespace
