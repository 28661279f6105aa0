// The key loader, the key checks, rsa_private and the signing helper, on
// keys that openssl generated and a python script laid out.
#include <gtest/gtest.h>

#include <mbedtls/sha256.h>

#include <cstring>
#include <vector>

#include "key_fixtures.h"
#include "key_loader.h"
#include "le_bytes.h"
#include "pem_key.h"
#include "pkcs1_sign.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"

using enginetest::OpensslKey;
using enginetest::RsaContext;
using enginetest::SameNumber;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Names in the same order as the pointers in Part, so index i means the same component in both; it
// also gives the names OpensslKey::Component looks up, and bit i of a case's exact mask selects
// entry i.
const char* const kAll[] = {"N", "E", "D", "P", "Q", "DP", "DQ", "QP"};

// Gives the i-th of the eight component fields of the context, in kAll's order; i must be 0 to 7,
// the size of the local array.
mbedtls_mpi* Part(mbedtls_rsa_context* c, int i) {
  mbedtls_mpi* p[] = {&c->N, &c->E, &c->D, &c->P, &c->Q, &c->DP, &c->DQ, &c->QP};
  return p[i];
}

// Each form written by the script from one 2048-bit openssl key is loaded, and the test checks the
// file size, the flag the loader sets, which components equal openssl's and the results of the key
// checks.
TEST(KeyLoader, ReadsEveryFormOfAnOpensslKey) {
  const OpensslKey& key = OpensslKey::Get(2048);
  struct Case {
    const char* form;
    size_t size;       // 0: any (text)
    // Value the loader must leave in g_nMX_RSA_keyFormat: 1 for the binary forms, 0 for the text
    // form.
    int flag;
    unsigned exact;    // bit i: component i equals openssl's
    int full_check;    // qvl_rsa_key_check kind 0
  } cases[] = {
      {"ned", 4680, 1, 0xFF, 0},
      {"package", 6976, 1, 0xFF, 0},
      {"three1920", 1920, 1, 0x07, 0},
      {"three1696", 1696, 1, 0x07, 0},
      {"txt", 0, 0, 0xFF, 0},
      {"nex", 4680, 1, 0x03, kKeyCheckRoundTrip},
      {"nxd", 4680, 1, 0xFD, kKeyCheckRoundTrip},  // its E is random
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::string path = key.Form(c.form);
    // A size of 0 marks the text form, whose length is not fixed, so its size is not checked.
    if (c.size) {
      ASSERT_EQ(ReadFile(path).size(), c.size);
    }
    RsaContext ctx;
    // 7 is a value no case expects, so the check after loading shows the loader wrote the flag
    // itself rather than leaving an old value in place.
    g_nMX_RSA_keyFormat = 7;
    ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, path.c_str()), 0);
    EXPECT_EQ(g_nMX_RSA_keyFormat, c.flag);
    // 256 bytes is 2048 bits divided by 8.
    EXPECT_EQ(ctx.ctx.len, 256u);
    // Masks in the table: 0xFF tests all eight components, 0x07 only N, E and D (the three-record
    // forms), 0x03 only N and E, and 0xFD all but E (bit 1), which is random in the nxd form.
    for (int i = 0; i < 8; ++i) {
      if (c.exact & (1u << i)) {
        EXPECT_TRUE(SameNumber(Part(&ctx.ctx, i), key, kAll[i])) << kAll[i];
      }
    }
    // A 2048-bit N fills 64 words of 32 bits, and E = 65537 fits in one.
    EXPECT_EQ(qvl::mpi_words32(&ctx.ctx.N), 64u);
    EXPECT_EQ(qvl::mpi_words32(&ctx.ctx.E), 1u);
    // Only forms with every component equal to openssl's are expected to hold P and QP as 1024-bit
    // halves of 32 words each.
    if (c.exact == 0xFF) {
      EXPECT_EQ(qvl::mpi_words32(&ctx.ctx.P), 32u);
      EXPECT_EQ(qvl::mpi_words32(&ctx.ctx.QP), 32u);
    }
    EXPECT_EQ(qvl_rsa_key_check(&ctx.ctx, 1), 0);
    // Kind 2 is skipped for nex, whose only components equal to openssl's are N and E; kind 0 must
    // give the result in the table, 0 or kKeyCheckRoundTrip.
    if (std::string(c.form) != "nex") {
      EXPECT_EQ(qvl_rsa_key_check(&ctx.ctx, 2), 0);
    }
    EXPECT_EQ(qvl_rsa_key_check(&ctx.ctx, 0), c.full_check);
  }
}

// After loading, the three-record key works only while the global flag selects the N and D path; a
// fresh context resets the flag to 0, and then the same loaded key fails both rsa_private and
// qvl_rsa_key_verify.
TEST(KeyLoader, ThreeRecordKeyNeedsTheFlagForPrivateUse) {
  const OpensslKey& key = OpensslKey::Get(2048);
  RsaContext ctx;
  std::string path = key.Form("three1920");
  ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, path.c_str()), 0);
  EXPECT_EQ(qvl_rsa_key_verify(&ctx.ctx), 0);  // N and D directly
  // The first byte is 0 and the rest are small or zero, so the block is a number below N and is
  // valid input.
  unsigned char in[256] = {0, 1, 2, 3}, out[256];
  EXPECT_EQ(rsa_private(&ctx.ctx, in, out), 0);
  RsaContext other;  // any set-up clears the flag: the CRT path has no P and Q
  EXPECT_EQ(g_nMX_RSA_keyFormat, 0);
  EXPECT_NE(rsa_private(&ctx.ctx, in, out), 0);
  EXPECT_NE(qvl_rsa_key_verify(&ctx.ctx), 0);
}

// Bytes are read lowest first: {0x00, 0x01} gives 0x100. The word count ignores zero bytes at the
// top, so the five non-zero bytes of the fifth case give 0x504030201, which needs 2 words, and
// empty or all-zero input gives 0 words.
TEST(KeyLoader, NumberReaderCountsEveryByteBelowTheTopZeros) {
  struct Case {
    std::vector<unsigned char> bytes;
    const char* hex;
    size_t words;
  } cases[] = {
      {{}, "0", 0},
      {{0, 0, 0}, "0", 0},
      {{0x01}, "1", 1},
      {{0x00, 0x01}, "100", 1},                               // a zero lowest byte counts
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0, 0, 0}, "504030201", 2},  // zeros at the top do not
      {{0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFF", 1},
  };
  for (const Case& c : cases) {
    mbedtls_mpi x, want;
    mbedtls_mpi_init(&x);
    mbedtls_mpi_init(&want);
    ASSERT_EQ(mpi_read_binary_x(&x, c.bytes.data(), c.bytes.size()), 0);
    mbedtls_mpi_read_string(&want, 16, c.hex);
    EXPECT_EQ(mbedtls_mpi_cmp_mpi(&x, &want), 0) << c.hex;
    EXPECT_EQ(qvl::mpi_words32(&x), c.words) << c.hex;
    mbedtls_mpi_free(&x);
    mbedtls_mpi_free(&want);
  }
}

// Patches a little-endian count inside a copy of a key file.
std::string WithCount(std::string file, int record, uint32_t count) {
  // Records are 552 bytes long, with the count at byte 544 of each, so record 2 has its count at
  // byte 1648. The file is taken by value, so the caller's copy stays unchanged.
  qvl::put_le32(reinterpret_cast<unsigned char*>(&file[record * 552 + 544]), count);
  return file;
}

// Damaged or cut-down files must return the expected load code, and afterwards the self-test and
// check kind 0 must agree on whether the key works. A count of 136 still loads and 137 is refused,
// so 136 is the largest accepted.
TEST(KeyLoader, CorruptedFilesFailWithTheirCodes) {
  const OpensslKey& key = OpensslKey::Get(1024);
  TempDir dir;
  const std::string ned = ReadFile(key.Form("ned")), three = ReadFile(key.Form("three1920"));
  std::string text_lines = ReadFile(key.Form("txt"));
  struct Case {
    const char* name;
    std::string content;
    int load;    // result of the loader
    bool works;  // the self-test passes afterwards
  } cases[] = {
      {"n-count-over-record", WithCount(ned, 0, 137), kKeyLoadBadCount, false},
      {"d-count-over-record", WithCount(three, 2, 200), kKeyLoadBadCount, false},
      {"n-count-huge", WithCount(ned, 0, 0xFFFFFFFF), kKeyLoadBadCount, false},
      {"n-count-136", WithCount(ned, 0, 136), 0, false},
      {"n-count-50", WithCount(ned, 0, 50), 0, false},  // len 200 does not divide the test block
      {"n-count-0", WithCount(ned, 0, 0), 0, false},
      {"all-zero", std::string(4680, '\0'), 0, false},
      {"all-ones", std::string(4680, '\xFF'), kKeyLoadBadCount, false},
      {"text-3-lines", text_lines.substr(0, text_lines.find("D = ")), MBEDTLS_ERR_MPI_FILE_IO_ERROR, false},
      {"text-empty", "", MBEDTLS_ERR_MPI_FILE_IO_ERROR, false},
      {"text-long-line", "N = " + std::string(5000, 'A') + "\n", MBEDTLS_ERR_MPI_BUFFER_TOO_SMALL, false},
      {"text-no-digits", "N = zz\nE = \nD = \nP = \nQ = \nDP = \nDQ = \nQP = \n", 0, false},
      {"text-whole", text_lines, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    WriteFile(path, c.content);
    RsaContext ctx;
    EXPECT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, path.c_str()), c.load);
    // Of all cases, only the whole text key must pass both qvl_rsa_key_verify and
    // qvl_rsa_key_check kind 0.
    EXPECT_EQ(qvl_rsa_key_verify(&ctx.ctx) == 0, c.works);
    EXPECT_EQ(qvl_rsa_key_check(&ctx.ctx, 0) == 0, c.works);
    // An all-zero block of the largest size; its result is ignored because the call only has to
    // return without crashing, whatever the loader left in the context.
    unsigned char block[MBEDTLS_MPI_MAX_SIZE] = {0}, out[MBEDTLS_MPI_MAX_SIZE];
    rsa_private(&ctx.ctx, block, out);  // must not crash whatever was loaded
  }
  // A null path, an empty path and a path to a missing file must all give kKeyLoadNoFile.
  RsaContext ctx;
  EXPECT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, nullptr), kKeyLoadNoFile);
  EXPECT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, ""), kKeyLoadNoFile);
  EXPECT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, dir.file("missing").c_str()), kKeyLoadNoFile);
}

// The self-test must pass after the second load too, so no value left over from the 1024-bit key
// may mix with the 2048-bit one.
TEST(KeyLoader, ReloadingAContextUsesTheNewKey) {
  RsaContext ctx;
  std::string a = OpensslKey::Get(1024).Form("ned"), b = OpensslKey::Get(2048).Form("ned");
  ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, a.c_str()), 0);
  ASSERT_EQ(qvl_rsa_key_verify(&ctx.ctx), 0);
  ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, b.c_str()), 0);
  EXPECT_EQ(qvl_rsa_key_verify(&ctx.ctx), 0);
}

// openssl recovers what rsa_private produced: its public operation, without
// padding, gives the block back.
TEST(RsaPrivate, OpensslPublicOperationInvertsIt) {
  for (int bits : {1024, 2048}) {
    const OpensslKey& key = OpensslKey::Get(bits);
    // ned loads with flag 1 and is used through N and D; txt loads with flag 0 and goes through
    // the CRT values.
    for (const char* form : {"ned", "txt"}) {  // flag 1 (N, D) and flag 0 (CRT)
      SCOPED_TRACE(std::string(form) + " " + std::to_string(bits));
      RsaContext ctx;
      std::string path = key.Form(form);
      ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, path.c_str()), 0);
      // block[0] stays 0, which keeps the number below N; the other bytes are i * 37 + bits, cut
      // to 8 bits.
      std::string block(ctx.ctx.len, '\0');
      for (size_t i = 1; i < block.size(); ++i) block[i] = static_cast<char>(i * 37 + bits);
      std::string out(block.size(), '\0');
      ASSERT_EQ(rsa_private(&ctx.ctx, reinterpret_cast<const unsigned char*>(block.data()),
                            reinterpret_cast<unsigned char*>(&out[0])),
                0);
      std::string in_path = key.dir() + "/raw." + form, back_path = in_path + ".back";
      WriteFile(in_path, out);
      // verifyrecover with padding none applies the raw public operation x^E mod N, so the
      // recovered bytes must equal the block given to rsa_private.
      auto r = enginetest::Openssl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", key.pub_pem(), "-pkeyopt",
                                    "rsa_padding_mode:none", "-in", in_path, "-out", back_path});
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(ReadFile(back_path), block);
    }
  }
  RsaContext ctx;
  std::string path = OpensslKey::Get(1024).Form("ned");
  ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, path.c_str()), 0);
  // 128 bytes of 0xFF make the largest 1024-bit number, which is above any 1024-bit N, so
  // rsa_private must refuse it with MBEDTLS_ERR_RSA_BAD_INPUT_DATA.
  std::vector<unsigned char> above(128, 0xFF), out(128);
  EXPECT_EQ(rsa_private(&ctx.ctx, above.data(), out.data()), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
}

// A key used with N and D (the binary key files, the key package) gives
// x^D mod N bit for bit, whatever CRT values the file carries: those of the
// key itself (the fast path), none, or values that do not belong to N and D.
TEST(RsaPrivate, NAndDKeysGiveThePlainPowerWhateverTheirCrtValues) {
  const OpensslKey& key = OpensslKey::Get(2048);
  // The second key only supplies the P that does not belong to the first.
  const OpensslKey& other = OpensslKey::Get(1024);
  struct Case {
    const char* name;
    void (*spoil)(mbedtls_rsa_context*, const OpensslKey&);
  } cases[] = {
      {"the key's own", [](mbedtls_rsa_context*, const OpensslKey&) {}},
      {"none", [](mbedtls_rsa_context* c, const OpensslKey&) {
         // Sets every CRT value to zero and leaves N, E and D as they are.
         for (mbedtls_mpi* x : {&c->P, &c->Q, &c->DP, &c->DQ, &c->QP}) mbedtls_mpi_lset(x, 0);
       }},
      {"P of another key", [](mbedtls_rsa_context* c, const OpensslKey& o) { o.Component("P", &c->P); }},
      {"DP one off", [](mbedtls_rsa_context* c, const OpensslKey&) { mbedtls_mpi_add_int(&c->DP, &c->DP, 1); }},
      {"DQ one off", [](mbedtls_rsa_context* c, const OpensslKey&) { mbedtls_mpi_sub_int(&c->DQ, &c->DQ, 1); }},
      {"QP zero", [](mbedtls_rsa_context* c, const OpensslKey&) { mbedtls_mpi_lset(&c->QP, 0); }},
      {"P and Q swapped", [](mbedtls_rsa_context* c, const OpensslKey&) { mbedtls_mpi_swap(&c->P, &c->Q); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    RsaContext ctx;
    // The context is filled straight from openssl's numbers, so no loader is involved; len comes
    // from N, 256 bytes here.
    for (int i = 0; i < 8; ++i) key.Component(kAll[i], Part(&ctx.ctx, i));
    ctx.ctx.len = mbedtls_mpi_size(&ctx.ctx.N);
    tc.spoil(&ctx.ctx, other);
    // Set after the spoiling, so rsa_private takes the N and D path whatever the CRT fields now
    // hold.
    g_nMX_RSA_keyFormat = 1;
    std::vector<unsigned char> block(ctx.ctx.len), out(ctx.ctx.len), want(ctx.ctx.len);
    for (size_t i = 1; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 59 + 7);
    ASSERT_EQ(rsa_private(&ctx.ctx, block.data(), out.data()), 0);
    mbedtls_mpi x;
    mbedtls_mpi_init(&x);
    ASSERT_EQ(mbedtls_mpi_read_binary(&x, block.data(), block.size()), 0);
    // Reference result: mbedtls raises the same block to D modulo N, and both results are compared
    // as big-endian bytes of length len.
    ASSERT_EQ(mbedtls_mpi_exp_mod(&x, &x, &ctx.ctx.D, &ctx.ctx.N, nullptr), 0);
    ASSERT_EQ(mbedtls_mpi_write_binary(&x, want.data(), want.size()), 0);
    mbedtls_mpi_free(&x);
    EXPECT_EQ(out, want);
    // The flag is global and outlives the context, so it is reset before the next case.
    g_nMX_RSA_keyFormat = 0;
  }
}

// openssl's dgst -verify with an RSA key checks a PKCS#1 v1.5 signature over the SHA-256 digest,
// so a pass shows that the helper's padding and DigestInfo match that standard for every loader.
TEST(SignHelper, OpensslVerifiesItsSha256Signatures) {
  for (int bits : {1024, 2048}) {
    const OpensslKey& key = OpensslKey::Get(bits);
    for (const char* form : {"ned", "package", "pem"}) {
      SCOPED_TRACE(std::string(form) + " " + std::to_string(bits));
      RsaContext ctx;
      std::string path = key.Form(form);
      // The pem form goes through the PEM loader; ned and package go through the binary key
      // loader.
      int loaded = std::string(form) == "pem" ? qvl_k5_load_pem_key(&ctx.ctx, path.c_str())
                                               : qvl_rd_load_rsa_key_file(&ctx.ctx, path.c_str());
      ASSERT_EQ(loaded, 0);
      const std::string data = "firmware bytes to sign " + std::string(form);
      std::vector<unsigned char> sig(ctx.ctx.len);
      ASSERT_EQ(qvl_rsa_sign_sha256_data(&ctx.ctx, data.data(), data.size(), sig.data()), 0);
      std::string data_path = key.dir() + "/data." + form, sig_path = data_path + ".sig";
      WriteFile(data_path, data);
      WriteFile(sig_path, std::string(sig.begin(), sig.end()));
      auto r = enginetest::Openssl(
          {"dgst", "-sha256", "-verify", key.pub_pem(), "-signature", sig_path, data_path});
      EXPECT_EQ(r.status, 0) << r.output;
      // A zero status is not enough on its own; openssl's "Verified OK" text must also appear.
      EXPECT_NE(r.output.find("Verified OK"), std::string::npos);
    }
  }
  // The SHA-256 DigestInfo alone is 51 bytes, more than the 32-byte modulus length set here, so
  // signing must fail before sig, a 64-byte buffer, is written.
  RsaContext tiny;  // too short to carry the encoding
  tiny.ctx.len = 32;
  unsigned char digest[32] = {}, sig[64];
  EXPECT_EQ(qvl_rsa_sign_sha256(&tiny.ctx, digest, sig), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
}

}  // namespace
