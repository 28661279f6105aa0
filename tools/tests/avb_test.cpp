// The AVB script run by lua53.exe as the workflows run it: the probe's
// answers 0 / 16 / failure on standard error, and the re-signing after an
// encrypted image replaced a signed one, checked by an independent reader
// of the footer and vbmeta formats.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tool_test_util.h"

using namespace kstest;

namespace {

// Writes footers and a sealed vbmeta for the named images of a folder:
// python3 - folder suffix key name...
const char kSign[] = R"(
import hashlib, struct, sys
folder, suffix, key, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
body = 'QVLAVB 1\n'
kh = hashlib.sha256(open(key, 'rb').read()).digest()
body += 'key %s\n' % kh.hex()
for n in names:
    p = '%s/%s%s' % (folder, n, suffix)
    data = open(p, 'rb').read()
    open(p, 'wb').write(data + b'QVLAVBF1' + struct.pack('<Q', len(data)) + hashlib.sha256(data).digest() + kh[:16])
    body += 'image %s %d %s\n' % (n, len(data), hashlib.sha256(data).hexdigest())
open('%s/vbmeta%s' % (folder, suffix), 'w').write(body + 'seal %s\n' % hashlib.sha256(body.encode()).hexdigest())
)";

// Checks that each named image ends with a footer over its given plain data
// and the key, and that vbmeta lists exactly those images with the key.
// python3 - folder suffix key name=plainfile...
const char kCheck[] = R"(
import hashlib, struct, sys
folder, suffix, key, pairs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
kh = hashlib.sha256(open(key, 'rb').read()).digest()
want = 'QVLAVB 1\nkey %s\n' % kh.hex()
for pair in pairs:
    n, plain_path = pair.split('=')
    plain = open(plain_path, 'rb').read()
    b = open('%s/%s%s' % (folder, n, suffix), 'rb').read()
    assert b[:-64] == plain, n + ': data changed'
    magic, size, digest, kid = struct.unpack('<8sQ32s16s', b[-64:])
    assert (magic, size, digest, kid) == (b'QVLAVBF1', len(plain), hashlib.sha256(plain).digest(), kh[:16]), n
    want += 'image %s %d %s\n' % (n, len(plain), hashlib.sha256(plain).hexdigest())
want += 'seal %s\n' % hashlib.sha256(want.encode()).hexdigest()
got = open('%s/vbmeta%s' % (folder, suffix)).read()
assert got == want, (got, want)
)";

// Runs a command n times at once and waits for all; exits 1 with every
// failing run's status and output when one fails. python3 - n argv...
const char kRunAtOnce[] = R"(
import subprocess, sys
n, cmd = int(sys.argv[1]), sys.argv[2:]
runs = [subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT) for _ in range(n)]
bad = 0
for r in runs:
    out = r.communicate()[0]
    if r.returncode != 0:
        bad += 1
        print(r.returncode, out.decode(errors='replace'))
sys.exit(1 if bad else 0)
)";

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned Perm(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

struct AvbFolder {
  TempDir d;
  std::string key = d.file("avb.pem");
  std::string old_key = d.file("old.pem");
  std::string folder = d.file("work");

  AvbFolder() {
    testsupport::RunProgram({"/bin/mkdir", folder});
    WriteFile(key, "-----BEGIN PRIVATE KEY-----\nnew\n-----END PRIVATE KEY-----\n");
    WriteFile(old_key, "-----BEGIN PRIVATE KEY-----\nold\n-----END PRIVATE KEY-----\n");
  }
  void Images(const std::string& suffix) {
    WriteFile(folder + "/boot" + suffix, std::string(3000, 'b'));
    WriteFile(folder + "/recovery" + suffix, std::string(5000, 'r'));
    WriteFile(folder + "/bootloader" + suffix, "not under AVB");
  }
  testsupport::RunResult Probe(const std::string& mode) const {
    return RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "before_sign", mode, folder}, "", Channel::kStderr);
  }
  testsupport::RunResult Resign(const std::string& mode, Channel channel = Channel::kStdout) const {
    // As the workflows run it: in the bin folder, with absolute paths.
    return RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "after_sign", mode, folder, key}, KS_APP_BIN,
                   channel);
  }
  // after_sign in mode img behind a shell set-up (limits) and with Lua code
  // run before the script, which may wrap the file calls the script makes.
  testsupport::RunResult ResignWith(const std::string& sh_setup, const std::string& prelude) const {
    return RunTool({"/bin/sh", "-c", sh_setup + "\nexec \"$@\"", "sh", Bin("lua53.exe"), "-e", prelude,
                    Bin("avb/qvl_avb_enc.lua"), "after_sign", "img", folder, key},
                   KS_APP_BIN);
  }
  // A burning-image folder signed with the old key, the boot image then
  // replaced by its encrypted form, as after_sign finds it in the workflow.
  void SignedThenEncrypted(const std::string& encrypted_boot = std::string(4321, 'E'), size_t recovery_size = 5000) {
    Images(".PARTITION");
    const std::string recovery(recovery_size, 'r');
    WriteFile(folder + "/recovery.PARTITION", recovery);
    WriteFile(d.file("recovery.plain"), recovery);
    ASSERT_EQ(Python(kSign, {folder, ".PARTITION", old_key, "boot", "recovery"}).status, 0);
    WriteFile(folder + "/boot.PARTITION", encrypted_boot);
    WriteFile(d.file("boot.plain"), encrypted_boot);
  }
  // The folder holds the re-signed images and vbmeta, nothing else.
  void ExpectResigned() const {
    auto check = Python(kCheck, {folder, ".PARTITION", key, "boot=" + d.file("boot.plain"),
                                 "recovery=" + d.file("recovery.plain")});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"boot.PARTITION", "bootloader.PARTITION",
                                                         "recovery.PARTITION", "vbmeta.PARTITION"}));
  }
};

TEST(AvbScript, ProbeAnswersZeroWhenFootersArePresentAndSixteenWhenNot) {
  {
    AvbFolder f;
    f.Images(".PARTITION");
    ASSERT_EQ(Python(kSign, {f.folder, ".PARTITION", f.old_key, "boot", "recovery"}).status, 0);
    auto r = f.Probe("img");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("boot.PARTITION: AVB footer"), std::string::npos) << r.output;
    // An OTA folder names its images *.img: here there is no vbmeta.img.
    EXPECT_EQ(f.Probe("ota").status, 16);
  }
  {
    AvbFolder f;  // vbmeta lists images, but none carries a footer
    f.Images(".img");
    std::string body = "QVLAVB 1\nimage boot 1 00\n";
    auto seal = Python("import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest())", {body});
    WriteFile(f.folder + "/vbmeta.img", body + "seal " + seal.output);
    auto r = f.Probe("ota");
    EXPECT_EQ(r.status, 16) << r.output;
    EXPECT_NE(r.output.find("no AVB footer"), std::string::npos) << r.output;
  }
  {
    AvbFolder f;  // no vbmeta at all
    f.Images(".PARTITION");
    auto r = f.Probe("img");
    EXPECT_EQ(r.status, 16);
    EXPECT_NE(r.output.find("not found"), std::string::npos) << r.output;
  }
}

TEST(AvbScript, ProbeFailsOnDamagedOrForeignVbmetaAndBadArguments) {
  AvbFolder f;
  f.Images(".PARTITION");
  ASSERT_EQ(Python(kSign, {f.folder, ".PARTITION", f.old_key, "boot"}).status, 0);
  std::string vbmeta = ReadFile(f.folder + "/vbmeta.PARTITION");
  const std::pair<const char*, std::string> cases[] = {
      {"seal does not match", "QVLAVB 1\nimage boot 1 00\nseal 00\n"},
      {"not a vbmeta image this script handles", "AVB0\1\2\3"},
      {"not understood", vbmeta.substr(0, vbmeta.find("seal")) + "junk\n" + vbmeta.substr(vbmeta.find("seal"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    WriteFile(f.folder + "/vbmeta.PARTITION", c.second);
    auto r = f.Probe("img");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.first), std::string::npos) << r.output;
  }
  EXPECT_EQ(RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "before_sign", "zip", f.folder}).status, 1);
  EXPECT_EQ(RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "sign", "img", f.folder}).status, 1);
}

TEST(AvbScript, ResignFootersTheEncryptedImagesThatReplacedTheSignedOnes) {
  for (const std::string mode : {"img", "ota"}) {
    SCOPED_TRACE(mode);
    const std::string suffix = mode == "img" ? ".PARTITION" : ".img";
    AvbFolder f;
    f.Images(suffix);
    ASSERT_EQ(Python(kSign, {f.folder, suffix, f.old_key, "boot", "recovery"}).status, 0);
    ASSERT_EQ(f.Probe(mode).status, 0);

    // The encrypted boot image takes the place of the signed one.
    const std::string encrypted(4321, 'E');
    WriteFile(f.folder + "/boot" + suffix, encrypted);
    WriteFile(f.d.file("boot.plain"), encrypted);
    WriteFile(f.d.file("recovery.plain"), std::string(5000, 'r'));
    auto r = f.Resign(mode);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("re-signed " + f.folder + "/boot" + suffix), std::string::npos) << r.output;
    auto check = Python(kCheck, {f.folder, suffix, f.key, "boot=" + f.d.file("boot.plain"),
                                 "recovery=" + f.d.file("recovery.plain")});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(ReadFile(f.folder + "/bootloader" + suffix), "not under AVB");
    EXPECT_EQ(f.Probe(mode).status, 0);
  }
}

TEST(AvbScript, ResignChangesNothingWhenAnInputIsMissing) {
  AvbFolder f;
  f.Images(".PARTITION");
  ASSERT_EQ(Python(kSign, {f.folder, ".PARTITION", f.old_key, "boot", "recovery"}).status, 0);
  const std::string boot = ReadFile(f.folder + "/boot.PARTITION");
  const std::string vbmeta = ReadFile(f.folder + "/vbmeta.PARTITION");
  WriteFile(f.key, "not a key");
  auto r = f.Resign("img");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("not a PEM private key"), std::string::npos) << r.output;

  WriteFile(f.key, "-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY-----\n");
  std::remove((f.folder + "/recovery.PARTITION").c_str());
  r = f.Resign("img");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("recovery.PARTITION listed in"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(f.folder + "/boot.PARTITION"), boot);
  EXPECT_EQ(ReadFile(f.folder + "/vbmeta.PARTITION"), vbmeta);
}

// A vbmeta that is not ours is refused on its first line, and one of ours
// is split into lines in one pass: an Android vbmeta partition ("AVB0" and
// zero padding) or a long unterminated tail once took minutes to hours. The
// CPU-time limit only turns such a run into a failed case instead of a hang.
TEST(AvbScript, ForeignOrUnterminatedVbmetaIsRefusedByBothCommands) {
  const std::string kForeign = "not a vbmeta image this script handles";
  const std::string kUnterminated = "its last line does not end with a newline";
  std::mt19937 rng(12345);
  std::string random_bytes(1 << 20, '\0');
  for (char& c : random_bytes) c = static_cast<char>(rng());
  AvbFolder sealed;
  sealed.Images(".PARTITION");
  ASSERT_EQ(Python(kSign, {sealed.folder, ".PARTITION", sealed.old_key, "boot"}).status, 0);
  const std::string good = ReadFile(sealed.folder + "/vbmeta.PARTITION");
  std::string many_lines = "QVLAVB 1\n";
  for (int i = 0; i < 200000; ++i) many_lines += "key 00\n";
  const struct {
    const char* name;
    std::string vbmeta;
    std::string message;
  } cases[] = {
      {"Android vbmeta, 64 KiB", "AVB0" + std::string((64 << 10) - 4, '\0'), kForeign},
      {"Android vbmeta, 1 MiB", "AVB0" + std::string((1 << 20) - 4, '\0'), kForeign},
      {"one huge line without newline", std::string(1 << 20, 'A'), kForeign},
      {"random bytes", random_bytes, kForeign},
      {"first line, then a huge line without newline", "QVLAVB 1\n" + std::string(1 << 20, 'A'), kUnterminated},
      {"first line, then zero padding", "QVLAVB 1\n" + std::string(1 << 20, '\0'), kUnterminated},
      {"sealed vbmeta, then zero padding", good + std::string(64 << 10, '\0'), kUnterminated},
      {"200000 lines and no seal", many_lines, "its seal does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AvbFolder f;
    f.Images(".PARTITION");
    WriteFile(f.folder + "/vbmeta.PARTITION", c.vbmeta);
    for (const char* command : {"before_sign", "after_sign"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -t 20\nexec \"$@\"", "sh", Bin("lua53.exe"),
                                       Bin("avb/qvl_avb_enc.lua"), command, "img", f.folder};
      if (std::string(command) == "after_sign") argv.push_back(f.key);
      auto r = RunTool(argv);
      EXPECT_EQ(r.status, 1) << r.output.substr(0, 300);
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output.substr(0, 300);
      EXPECT_LT(r.output.size(), 1000u) << "the message quotes the input";
    }
    EXPECT_TRUE(ReadFile(f.folder + "/vbmeta.PARTITION") == c.vbmeta) << "vbmeta was changed";
  }
}

// Links placed where a writer would put its temporary, one at the name
// "<file>.tmp" beforehand and one at the name the script picks, made just
// before the script creates it: neither is followed, the link's target keeps
// its content, and the re-signing still succeeds.
TEST(AvbScript, ResignNeverWritesThroughALinkAtATemporaryName) {
  AvbFolder f;
  f.SignedThenEncrypted();
  const std::string victim = f.d.file("victim");
  WriteFile(victim, "someone else's file");
  for (const char* name : {"boot.PARTITION.tmp", "vbmeta.PARTITION.tmp"}) {
    ASSERT_EQ(symlink(victim.c_str(), (f.folder + "/" + name).c_str()), 0);
  }
  const std::string place_link = R"(
local fcntl, unistd = require("posix.fcntl"), require("posix.unistd")
local open, placed = fcntl.open, false
fcntl.open = function(name, ...)
  if not placed then placed = true; assert(unistd.link([==[)" + victim + R"(]==], name, true)) end
  return open(name, ...)
end)";
  auto r = f.ResignWith("", place_link);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(victim), "someone else's file");
  int links = 0;
  for (const auto& name : Entries(f.folder)) {
    const std::string path = f.folder + "/" + name;
    if (!std::filesystem::is_symlink(path)) continue;
    EXPECT_EQ(std::filesystem::read_symlink(path).string(), victim) << name;
    ++links;
    std::remove(path.c_str());
  }
  EXPECT_EQ(links, 3) << "the link placed at the chosen name is gone or was never placed";
  f.ExpectResigned();
}

TEST(AvbScript, ResignKeepsTheModeOfEveryFileItReplaces) {
  AvbFolder f;
  f.SignedThenEncrypted();
  const std::pair<const char*, unsigned> modes[] = {
      {"boot.PARTITION", 0640}, {"recovery.PARTITION", 0666}, {"vbmeta.PARTITION", 0600}};
  for (const auto& m : modes) ASSERT_EQ(chmod((f.folder + "/" + m.first).c_str(), m.second), 0);
  auto r = f.Resign("img");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const auto& m : modes) EXPECT_EQ(Perm(f.folder + "/" + m.first), m.second) << m.first;
  f.ExpectResigned();
}

TEST(AvbScript, SixteenResignsAtOnceIntoOneFolderAllSucceed) {
  AvbFolder f;
  f.SignedThenEncrypted();
  auto r = Python(kRunAtOnce, {"16", Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "after_sign", "img", f.folder, f.key});
  EXPECT_EQ(r.status, 0) << r.output;
  f.ExpectResigned();
}

// Runs with different keys at once on one folder: one at a time re-signs
// it, so vbmeta and every footer name the same key, that of one run.
TEST(AvbScript, ResignsAtOnceWithDifferentKeysLeaveOneKeysSignature) {
  AvbFolder f;
  f.SignedThenEncrypted(std::string(64 << 10, 'E'), 64 << 10);
  std::vector<std::vector<std::string>> argvs;
  std::vector<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    keys.push_back(f.d.file("key" + std::to_string(i) + ".pem"));
    WriteFile(keys.back(), "-----BEGIN PRIVATE KEY-----\nkey " + std::to_string(i) + "\n-----END PRIVATE KEY-----\n");
    argvs.push_back({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "after_sign", "img", f.folder, keys.back()});
  }
  const auto results = testsupport::RunProgramsAtOnce(argvs, KS_APP_BIN);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].status, 0) << i << results[i].output;
  std::vector<std::string> args = {f.folder + "/vbmeta.PARTITION"};
  args.insert(args.end(), keys.begin(), keys.end());
  auto named = Python(R"(
import hashlib, sys
line = [l for l in open(sys.argv[1]).read().split('\n') if l.startswith('key ')][0]
print(''.join(k for k in sys.argv[2:] if hashlib.sha256(open(k, 'rb').read()).hexdigest() == line[4:]), end='')
)",
                      args);
  ASSERT_EQ(named.status, 0) << named.output;
  ASSERT_NE(std::find(keys.begin(), keys.end(), named.output), keys.end()) << named.output;
  f.key = named.output;
  f.ExpectResigned();
}

// A run that is held between two of its renames while a second run with
// another key starts: the second waits for the first (it is seen waiting for
// the lock on vbmeta) and then re-signs the whole folder, instead of slipping
// its files in between the first run's.
TEST(AvbScript, ASecondResignWaitsForTheOneHeldBetweenItsRenames) {
  const char kHeldAtSecondRename[] = R"(
local rename, calls = os.rename, 0
os.rename = function(...)
  calls = calls + 1
  if calls == 2 then
    local f = io.open(HELD_FIFO, 'w'); f:write('held\n'); f:close()
    io.open(GO_FIFO):close()
  end
  return rename(...)
end)";
  const char kDriver[] = R"(
import os, subprocess, sys, time
held_fifo, go_fifo, first, second = sys.argv[1], sys.argv[2], sys.argv[3].split('\t'), sys.argv[4].split('\t')
os.mkfifo(held_fifo)
os.mkfifo(go_fifo)
a = subprocess.Popen(first)
with open(held_fifo) as f:
    assert f.readline() == 'held\n'
b = subprocess.Popen(second)
def waits_for_a_lock(pid):
    return any(l.split()[1] == '->' and l.split()[5] == str(pid) for l in open('/proc/locks') if len(l.split()) > 5)
deadline = time.monotonic() + 60
while b.poll() is None and not waits_for_a_lock(b.pid) and time.monotonic() < deadline:
    time.sleep(0.005)
print('second run', 'ended' if b.poll() is not None else 'waits')
open(go_fifo, 'w').close()
print('status', a.wait(timeout=60), b.wait(timeout=60))
)";
  AvbFolder f;
  f.SignedThenEncrypted();
  const std::string other = f.d.file("other.pem");
  WriteFile(other, "-----BEGIN PRIVATE KEY-----\nother\n-----END PRIVATE KEY-----\n");
  const std::string held = f.d.file("held.fifo"), go = f.d.file("go.fifo");
  const std::string prelude = "HELD_FIFO, GO_FIFO = [==[" + held + "]==], [==[" + go + "]==]\n" + kHeldAtSecondRename;
  auto joined = [](const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : "\t") + a;
    return s;
  };
  auto r = Python(kDriver, {held, go,
                            joined({Bin("lua53.exe"), "-e", prelude, Bin("avb/qvl_avb_enc.lua"), "after_sign", "img",
                                    f.folder, other}),
                            joined({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "after_sign", "img", f.folder,
                                    f.key})});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("second run waits"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("status 0 0"), std::string::npos) << r.output;
  f.ExpectResigned();  // with the second run's key, f.key
}

// A signal while the new files are written removes them and leaves the
// folder as it was; one that comes while they take their names waits until
// all have them. Either way the run ends with 128 + the signal number.
TEST(AvbScript, ASignalRemovesTheTemporariesOrWaitsForTheRenames) {
  // Lua code run before the script: at the first call of the named function
  // it announces itself in the FIFO and the signal arrives, raised by the
  // script itself so that it comes exactly there (a signal from outside can
  // come a moment before or after the call).
  auto announce = [](const std::string& function, const std::string& fifo, int signum) {
    return "local unistd = require('posix.unistd')\n"
           "local signal = require('posix.signal')\n"
           "local target = " + function + "\n"
           "local announced = false\n" + function + " = function(...)\n"
           "  if not announced then\n"
           "    announced = true\n"
           "    local f = io.open([==[" + fifo + "]==], 'w'); f:write('ready\\n'); f:close()\n"
           "    signal.raise(" + std::to_string(signum) + ")\n"
           "  end\n"
           "  return target(...)\n"
           "end\n";
  };
  const struct {
    int signum;
    const char* function;
    bool resigned;
  } cases[] = {{SIGTERM, "unistd.write", false}, {SIGINT, "unistd.write", false}, {SIGHUP, "unistd.write", false},
               {SIGTERM, "os.rename", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.signum));
    AvbFolder f;
    f.SignedThenEncrypted();
    const auto before = Entries(f.folder);
    std::vector<std::string> content;
    for (const auto& name : before) content.push_back(ReadFile(f.folder + "/" + name));
    const std::string fifo = f.d.file("ready.fifo");
    const SignalledRun r = RunAndSignalWhenReady(
        {Bin("lua53.exe"), "-e", announce(c.function, fifo, c.signum), Bin("avb/qvl_avb_enc.lua"),
         "after_sign", "img", f.folder, f.key},
        fifo, c.signum, KS_APP_BIN);
    EXPECT_EQ(r.ready, "ready") << r.output;
    EXPECT_EQ(r.status, 128 + c.signum) << r.output;
    EXPECT_NE(r.output.find("stopped by signal"), std::string::npos) << r.output;
    if (c.resigned) {
      f.ExpectResigned();
      continue;
    }
    ASSERT_EQ(Entries(f.folder), before);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadFile(f.folder + "/" + before[i]), content[i]) << before[i];
  }
}

// A failure after the inputs were checked changes no file either: a write
// that fails (the file-size limit) leaves only the old files, and so does a
// rename that fails after others succeeded, since those are put back. When
// even that fails, the message names the files left re-signed, and running
// after_sign again re-signs the whole folder.
TEST(AvbScript, ResignThatFailsHalfwayLeavesTheFolderAsItWasOrSaysWhatToDo) {
  const std::string kFailVbmetaRename = R"(
local rename, broken = os.rename, false
os.rename = function(from, to)
  if broken or string.find(to, "vbmeta", 1, true) then broken = BREAK_ALL; return nil, "injected failure" end
  return rename(from, to)
end)";
  const struct {
    const char* name;
    std::string sh_setup;
    std::string prelude;
    std::string message;
  } cases[] = {
      {"write fails", "trap '' XFSZ\nulimit -f 8", "", "no file was changed"},
      {"write fails, SIGXFSZ left to the script", "ulimit -f 8", "", "no file was changed"},
      {"vbmeta rename fails", "", "BREAK_ALL = false" + kFailVbmetaRename, "no file was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AvbFolder f;
    // A small boot image and a recovery image beyond the file-size limit.
    f.SignedThenEncrypted(std::string(100, 'E'), 40000);
    const auto before = Entries(f.folder);
    std::vector<std::string> content;
    for (const auto& name : before) content.push_back(ReadFile(f.folder + "/" + name));
    auto r = f.ResignWith(c.sh_setup, c.prelude);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    ASSERT_EQ(Entries(f.folder), before);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadFile(f.folder + "/" + before[i]), content[i]) << before[i];
  }

  AvbFolder f;  // the files already replaced cannot be put back either
  f.SignedThenEncrypted();
  auto r = f.ResignWith("", "BREAK_ALL = true" + kFailVbmetaRename);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("could not be put back and carry the new signature: " + f.folder + "/boot.PARTITION, " +
                          f.folder + "/recovery.PARTITION"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("run after_sign again"), std::string::npos) << r.output;
  ASSERT_EQ(f.Resign("img").status, 0);
  f.ExpectResigned();
}

}  // namespace
