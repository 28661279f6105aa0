// rsagen key sets, checked by python3 (keyset_check.py) and openssl from the
// files' bytes, and read back by the engine's own loader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <set>

#include "key_fixtures.h"
#include "key_loader.h"
#include "pem_key.h"
#include "rsa_key_file.h"

using enginetest::Engine;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    }
    closedir(d);
  }
  return names;
}

int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

struct KeySet {
  std::string ned, nex, nxd, txt, aes;
  std::string pem() const { return ned + ".pem"; }
};

KeySet Paths(const TempDir& dir, int bits) {
  std::string d = std::to_string(bits / 1024);
  return {dir.file("key.k" + d + "a"), dir.file("key.k" + d + "e"), dir.file("key.k" + d + "d"),
          dir.file("key.k" + d + "t"), dir.file("key.aes")};
}

// The independent checks of one key set, then the engine's loader on it.
void CheckKeySet(const KeySet& k, int bits, const std::string& exp, bool aes_block) {
  auto py = enginetest::Python(ReadFile(std::string(ENGINE_TEST_DIR) + "/keyset_check.py"),
                               {k.ned, k.nex, k.nxd, k.txt, k.aes, k.pem(), std::to_string(bits), exp,
                                aes_block ? "1" : "0"});
  EXPECT_EQ(py.status, 0) << py.output;
  auto check = enginetest::Openssl({"rsa", "-check", "-noout", "-in", k.pem()});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("RSA key ok"), std::string::npos);
  for (const std::string* secret : {&k.ned, &k.nxd, &k.txt, &k.aes}) EXPECT_EQ(Mode(*secret), 0600) << *secret;
  EXPECT_EQ(Mode(k.pem()), 0600);

  struct Load {
    const std::string* path;
    int kind;
  } loads[] = {{&k.ned, 0}, {&k.nex, 1}, {&k.nxd, 2}, {&k.txt, 0}};
  for (const Load& l : loads) {
    qvl::RsaContext ctx;
    ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, l.path->c_str()), 0) << *l.path;
    EXPECT_EQ(ctx.ctx.len, static_cast<size_t>(bits / 8));
    EXPECT_EQ(qvl_rsa_key_check(&ctx.ctx, l.kind), 0) << *l.path;
  }
  qvl::RsaContext nex;
  ASSERT_EQ(qvl_rd_load_rsa_key_file(&nex.ctx, k.nex.c_str()), 0);
  EXPECT_NE(qvl_rsa_key_check(&nex.ctx, 0), 0);  // its D is random
  qvl::RsaContext pem;
  ASSERT_EQ(qvl_k5_load_pem_key(&pem.ctx, k.pem().c_str()), 0);
  EXPECT_EQ(qvl_rsa_key_check(&pem.ctx, 0), 0);
}

TEST(RsaGen, KeySetsForEachExponent) {
  struct Case {
    int bits;
    std::string exp_option, exp_value;
    bool aes;
  } cases[] = {{1024, "3", "3", true}, {1024, "0x1374B", "0x1374B", false}, {2048, "10001", "0x10001", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " e=" + c.exp_option);
    TempDir dir;
    KeySet k = Paths(dir, c.bits);
    std::vector<std::string> args = {"--rsagen", "--keylen", std::to_string(c.bits), "--exp", c.exp_option,
                                     "--ned", k.ned, "--nex", k.nex, "--nxd", k.nxd, "--txt", k.txt};
    if (c.aes) args.insert(args.end(), {"--aes", k.aes});
    else k.aes = "";
    auto r = Engine(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    if (!c.aes) {  // the AES file is written under its default name all the same
      for (const std::string& f : Files(dir.path())) {
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".aes") == 0) k.aes = dir.file(f);
      }
      ASSERT_FALSE(k.aes.empty());
    }
    EXPECT_EQ(Files(dir.path()).size(), 6u);
    CheckKeySet(k, c.bits, c.exp_value, c.aes);
  }
}

TEST(RsaGen, KeySet4096) {
  TempDir dir;
  KeySet k = Paths(dir, 4096);
  auto r = Engine({"--rsagen", "--keylen", "4096", "--ned", k.ned, "--nex", k.nex, "--nxd", k.nxd, "--txt", k.txt,
                   "--aes", k.aes});
  ASSERT_EQ(r.status, 0) << r.output;
  CheckKeySet(k, 4096, "0x10001", true);
}

// Runs the rest of a scope in another folder.
struct InFolder {
  explicit InFolder(const std::string& dir) : old(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0); }
  ~InFolder() {
    EXPECT_EQ(chdir(old), 0);
    free(old);
  }
  char* old;
};

TEST(RsaGen, DefaultNamesCarryTheRunsTimeStamp) {
  TempDir dir;
  InFolder here(dir.path());  // the trailers and help lines name the files as given: bare names
  auto r = Engine({"--rsagen"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::set<std::string> files = Files(dir.path());
  ASSERT_EQ(files.size(), 6u);
  std::string stamp = files.begin()->substr(0, 14);
  for (const std::string& f : files) EXPECT_EQ(f.substr(0, 15), stamp + ".") << f;
  KeySet k{stamp + ".qvl_rsa_key_all_NED.k2a", stamp + ".qvl_rsa_key_pub_NEX.k2e",
           stamp + ".qvl_rsa_key_prv_NXD.k2d", stamp + ".qvl_rsa_key_all_TXT.txt", stamp + ".qvl_aes_key.aes"};
  for (const std::string* p : {&k.ned, &k.nex, &k.nxd, &k.txt, &k.aes}) ASSERT_TRUE(FileExists(*p)) << *p;
  EXPECT_EQ(ReadFile(k.ned).substr(4416, 39), stamp + ".qvl_rsa_key_all_NED.k2a" + std::string(1, '\0'));
  CheckKeySet(k, 2048, "0x10001", false);
}

TEST(RsaGen, RefusalsPrintTheirMessageAndLeaveNothing) {
  const std::string size_msg = "qvl log : Illegal RSA key size [%s]!\n\tRecommend key length :  1024, 2048 or 4096!\n";
  const std::string exp_msg = "qvl log : Illegal exponent for RSA key [0x%s]!\n\t\t  Recommend RSA Exponet : [3] [0x10001]  [0x1374B]\n";
  const std::string exp_text_msg = "qvl log : Illegal exponent for RSA key [%s]!\n\t\t  Recommend RSA Exponet : [3] [0x10001]  [0x1374B]\n";
  auto fill = [](std::string msg, const std::string& v) { return msg.replace(msg.find("%s"), 2, v); };
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--keylen", "3072"}, fill(size_msg, "3072")},
      {{"--keylen", "512"}, fill(size_msg, "512")},
      {{"--keylen", "2k"}, fill(size_msg, "2k")},
      {{"--keylen", "2048x"}, fill(size_msg, "2048x")},
      {{"--keylen", "04096 "}, fill(size_msg, "04096 ")},
      {{"--exp", "65537"}, fill(exp_msg, "65537")},  // read as hexadecimal
      {{"--exp", "0x10003"}, fill(exp_msg, "10003")},
      {{"--exp", "zz"}, fill(exp_text_msg, "zz")},  // no number: shown as typed
      {{"--keylen", "1024", "--exp", "5"}, fill(exp_msg, "5")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--rsagen");
    auto r = Engine(args, dir.path());
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find(c.message), 0u) << r.output;
    EXPECT_NE(r.output.find(" rsagen fail["), std::string::npos);
    EXPECT_TRUE(Files(dir.path()).empty()) << args[1];
  }
}

TEST(RsaGen, AFileThatCannotBeWrittenFailsTheWholeSet) {
  for (const char* which : {"--ned", "--nex", "--nxd", "--txt", "--aes"}) {
    TempDir dir;
    KeySet k = Paths(dir, 1024);
    std::vector<std::string> args = {"--rsagen", "--keylen", "1024", "--ned", k.ned, "--nex", k.nex,
                                     "--nxd", k.nxd, "--txt", k.txt, "--aes", k.aes};
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == which) args[i + 1] = dir.file("no/such/folder/file");
    }
    auto r = Engine(args, dir.path());
    EXPECT_NE(r.status, 0) << which;
    EXPECT_NE(r.output.find("File open error: " + dir.file("no/such/folder/file") + "\n"), std::string::npos)
        << r.output;
    EXPECT_TRUE(Files(dir.path()).empty()) << which;
  }
  // The PEM file alone may be missing: the set is complete without it.
  TempDir dir;
  KeySet k = Paths(dir, 1024);
  ASSERT_EQ(mkdir(k.pem().c_str(), 0755), 0);  // a folder stands where the PEM file would go
  auto r = Engine({"--rsagen", "--keylen", "1024", "--ned", k.ned, "--nex", k.nex, "--nxd", k.nxd, "--txt", k.txt,
                   "--aes", k.aes});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Files(dir.path()).size(), 6u);  // five files and the folder, no temporary left
}

TEST(RsaGen, LongPathsAreShortenedInTheTrailerOnly) {
  TempDir dir;
  std::string folder = dir.path();
  for (int i = 0; i < 6; ++i) {
    folder += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  KeySet k{folder + "/key.k1a", folder + "/key.k1e", folder + "/key.k1d", folder + "/key.k1t", folder + "/key.aes"};
  ASSERT_GT(k.ned.size(), 264u);
  auto r = Engine({"--rsagen", "--keylen", "1024", "--exp", "3", "--ned", k.ned, "--nex", k.nex, "--nxd", k.nxd,
                   "--txt", k.txt, "--aes", k.aes});
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string* p : {&k.ned, &k.nex, &k.nxd}) {
    std::string file = ReadFile(*p);
    ASSERT_EQ(file.size(), 4680u);
    std::string trailer = file.substr(4416);
    std::string stored = trailer.substr(0, trailer.find('\0'));
    EXPECT_EQ(stored.substr(0, 3), "...");
    EXPECT_EQ(p->substr(p->size() - (stored.size() - 3)), stored.substr(3));
    std::string tag = trailer.substr(stored.size() + 1);
    tag = tag.substr(0, tag.find('\0'));
    EXPECT_EQ(tag.substr(0, 11), "@@@@RSA1024");
    EXPECT_LE(stored.size() + tag.size() + 2, 264u);
  }
  qvl::RsaContext ctx;
  ASSERT_EQ(qvl_rd_load_rsa_key_file(&ctx.ctx, k.ned.c_str()), 0);
  EXPECT_EQ(qvl_rsa_key_check(&ctx.ctx, 0), 0);
}

}  // namespace

namespace {

// A key whose D or CRT value is a word short is generated again: the loader
// would read it with random fill behind it.
TEST(RsaGen, ComponentsMustFillTheirRecords) {
  auto set = [](mbedtls_mpi* x, size_t bytes) {
    std::vector<unsigned char> v(bytes, 0x5A);
    mbedtls_mpi_read_binary(x, v.data(), v.size());
  };
  struct Case {
    const char* name;
    size_t d_bytes, qp_bytes;
    bool fills;
  } cases[] = {{"nominal", 128, 64, true},
               {"top byte of D zero", 127, 64, true},  // still 32 words, written and read whole
               {"D a word short", 124, 64, false},
               {"QP a word short", 128, 60, false}};
  for (const Case& c : cases) {
    qvl::RsaContext key;
    set(&key.ctx.N, 128);
    set(&key.ctx.D, c.d_bytes);
    for (mbedtls_mpi* x : {&key.ctx.P, &key.ctx.Q, &key.ctx.DP, &key.ctx.DQ}) set(x, 64);
    set(&key.ctx.QP, c.qp_bytes);
    EXPECT_EQ(qvl::key_fills_records(&key.ctx, 1024), c.fills) << c.name;
  }
}

}  // namespace
