// QvlImagePack.exe: building an image from partition files, unpack / repack
// round trips, the container layout read by an independent parser, refusal
// of bad images, runs under a small address-space limit, and the verity
// calls -d, -dm and -nd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "tool_test_util.h"

using namespace kstest;

namespace {

const std::string kPack = Bin("QvlImagePack.exe");

// Partition files of a small burning image, in a folder of their own.
struct ImageFixture {
  TempDir dir;
  std::string parts = dir.file("parts");
  std::string image = dir.file("in.img");
  std::string work = dir.file("work");

  ImageFixture() {
    testsupport::RunProgram({"/bin/mkdir", parts, work});
    WriteFile(parts + "/bootloader.PARTITION", std::string(70000, 'B'));
    WriteFile(parts + "/boot.PARTITION", "ANDROID!kernel");
    WriteFile(parts + "/_qvl_dtb.PARTITION", std::string("\xd0\x0d\xfe\xed", 4) + std::string(100, '\0'));
    WriteFile(parts + "/recovery.PARTITION", std::string(4096, 'R'));
    WriteFile(parts + "/vbmeta.PARTITION", "QVLAVB 1\n");
    std::string system;
    for (int i = 0; i < 5000; ++i) system += std::to_string(i * 7919) + ",";
    WriteFile(parts + "/system.PARTITION", system);
    EXPECT_EQ(RunTool({kPack, "-c", parts}).status, 0);
    auto r = RunTool({kPack, "-r", parts + "/image.cfg", parts, image}, "", Channel::kStdout);
    EXPECT_EQ(r.status, 0) << r.output;
  }
};

// Reads the container with its own code: header, entry table, canonical
// layout, digests. Prints "name size" per partition.
const char kParseImage[] = R"(
import hashlib, struct, sys
b = open(sys.argv[1], 'rb').read()
magic, hsize, esize, count, align, isize, tsha = struct.unpack_from('<8sIIIIQ32s', b, 0)
assert magic == b'QVLBIMG1' and hsize == 64 and esize == 96 and isize == len(b), (magic, hsize, esize, isize)
table = b[64:64 + 96 * count]
assert hashlib.sha256(table).digest() == tsha
pos = 64 + 96 * count
for i in range(count):
    name, off, size, sha = struct.unpack_from('<48sQQ32s', table, 96 * i)
    pos = (pos + align - 1) // align * align
    assert off == pos and off % align == 0
    assert hashlib.sha256(b[off:off + size]).digest() == sha
    pos = off + size
    print(name.rstrip(b'\0').decode(), size)
assert len(b) == (pos + align - 1) // align * align
)";

TEST(ImagePack, BuildUnpackRepackGivesTheSameBytes) {
  ImageFixture f;
  auto layout = Python(kParseImage, {f.image});
  ASSERT_EQ(layout.status, 0) << layout.output;
  EXPECT_EQ(layout.output,
            "_qvl_dtb 104\nboot 14\nbootloader 70000\nrecovery 4096\nsystem " +
                std::to_string(ReadFile(f.parts + "/system.PARTITION").size()) + "\nvbmeta 9\n");

  auto r = RunTool({kPack, "-d", f.image, f.work, "none"}, "", Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* p : {"bootloader", "boot", "_qvl_dtb", "recovery", "system", "vbmeta"}) {
    std::string name = std::string(p) + ".PARTITION";
    EXPECT_EQ(ReadFile(f.work + "/" + name), ReadFile(f.parts + "/" + name)) << name;
  }
  EXPECT_EQ(ReadFile(f.work + "/image.cfg"), ReadFile(f.parts + "/image.cfg"));
  EXPECT_FALSE(FileExists(f.work + "/table.bin")) << "\"none\" asks for no verity files";

  std::string again = f.dir.file("again.img");
  r = RunTool({kPack, "-r", f.work + "/image.cfg", f.work, again}, "", Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(again), ReadFile(f.image));
}

TEST(ImagePack, RepackTakesReplacedFilesInTheirNewForm) {
  ImageFixture f;
  ASSERT_EQ(RunTool({kPack, "-d", f.image, f.work, "none"}).status, 0);
  const std::string encrypted(123457, 'E');
  WriteFile(f.work + "/boot.PARTITION", encrypted);
  std::string out = f.dir.file("out.img");
  ASSERT_EQ(RunTool({kPack, "-r", f.work + "/image.cfg", f.work, out}).status, 0);
  std::string again = f.dir.file("again");
  ASSERT_EQ(RunTool({kPack, "-d", out, again}).status, 0);
  EXPECT_EQ(ReadFile(again + "/boot.PARTITION"), encrypted);
  EXPECT_EQ(ReadFile(again + "/bootloader.PARTITION"), ReadFile(f.parts + "/bootloader.PARTITION"));
}

TEST(ImagePack, BadImagesFailClearlyAndLeaveNoFiles) {
  ImageFixture f;
  const std::string good = ReadFile(f.image);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 1;  // inside the data of a partition
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() - 1), "truncated"},
      {"cut after the header", good.substr(0, 100), "truncated"},
      {"empty", "", "shorter than its header"},
      {"damaged data", flipped, "damaged"},
      {"bad magic", bad_magic, "magic"},
      {"appended bytes", good + "x", "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    std::string img = work.file("bad.img");
    WriteFile(img, c.bytes);
    auto r = RunTool({kPack, "-d", img, work.path(), "none"}, "", Channel::kStdout);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("not a valid burning image"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(work.file("bootloader.PARTITION")));
    EXPECT_FALSE(FileExists(work.file("image.cfg")));
  }
  auto missing = RunTool({kPack, "-d", f.dir.file("none.img"), f.work, "none"}, "", Channel::kStdout);
  EXPECT_EQ(missing.status, 3) << missing.output;
}

TEST(ImagePack, WrongArgumentsAndConfigurations) {
  ImageFixture f;
  EXPECT_EQ(RunTool({kPack}).status, 1);
  EXPECT_EQ(RunTool({kPack, "-x", "a", "b"}).status, 1);
  EXPECT_EQ(RunTool({kPack, "-d", f.image, f.work, "verity"}).status, 1);
  EXPECT_EQ(RunTool({kPack, "-r", f.parts + "/image.cfg", f.parts}).status, 1);

  // A configuration may only name plain files inside the folder.
  const std::pair<const char*, const char*> configs[] = {
      {"partition boot ../boot.PARTITION\n", "plain name"},
      {"partition boot /etc/passwd\n", "plain name"},
      {"align 1000\npartition boot boot.PARTITION\n", "power of two"},
      {"# nothing\n", "lists no partition"},
      {"partition boot missing.PARTITION\n", "cannot open"},
  };
  for (const auto& c : configs) {
    SCOPED_TRACE(c.first);
    WriteFile(f.parts + "/bad.cfg", c.first);
    std::string out = f.dir.file("out.img");
    auto r = RunTool({kPack, "-r", f.parts + "/bad.cfg", f.parts, out}, "", Channel::kStdout);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(c.second), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(out));
  }
}

// Under the sanitizers the address space is reserved in bulk at start, so a
// limit on it says nothing about the packer there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceTests = false;
#else
constexpr bool kAddressSpaceTests = true;
#endif

// 32 MiB of address space: far less than the partitions below.
const std::vector<std::string> kLimited = {"/usr/bin/prlimit", "--as=33554432", "--"};

RunResult RunLimited(std::vector<std::string> argv) {
  argv.insert(argv.begin(), kLimited.begin(), kLimited.end());
  return RunTool(argv, "", Channel::kStdout);
}

// The entry of partition argv[2] in image argv[1] against file argv[3]:
// size, digest and the bytes in the image (read in pieces).
const char kCheckEntry[] = R"(
import hashlib, os, struct, sys
img, part, src = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
def digest(path, at, size):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        f.seek(at)
        while size:
            b = f.read(min(size, 1 << 20))
            assert b, 'file ends early'
            h.update(b)
            size -= len(b)
    return h.digest()
with open(img, 'rb') as f:
    head = f.read(64)
    count, isize = struct.unpack_from('<I', head, 16)[0], struct.unpack_from('<Q', head, 24)[0]
    table = f.read(96 * count)
assert isize == os.path.getsize(img)
for i in range(count):
    name, off, size, sha = struct.unpack_from('<48sQQ32s', table, 96 * i)
    if name.rstrip(b'\0') == part:
        assert size == os.path.getsize(src), (size, os.path.getsize(src))
        assert sha == digest(src, 0, size), 'digest in the table'
        assert digest(img, off, size) == sha, 'bytes in the image'
        print('ok')
)";

// A burning image of one system partition of `size` bytes, sparse: only
// header and table are written (its partition digest is left zero; a run
// that fails before reading the partition never notices).
const char kSparseImage[] = R"(
import hashlib, struct, sys
path, size = sys.argv[1], int(sys.argv[2])
off = 4096
isize = (off + size + 4095) // 4096 * 4096
entry = struct.pack('<48sQQ32s', b'system', off, size, bytes(32))
head = struct.pack('<8sIIIIQ32s', b'QVLBIMG1', 64, 96, 1, 4096, isize, hashlib.sha256(entry).digest())
with open(path, 'wb') as f:
    f.write(head + entry)
    f.truncate(isize)
)";

// A short allocation must never pass for a short file: a run either packs
// the partition whole or fails with nothing left.
TEST(ImagePack, SmallAddressSpaceNeverTruncatesAPartition) {
  if (!kAddressSpaceTests) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir d;
  const std::string parts = d.file("parts"), image = d.file("big.img");
  testsupport::RunProgram({"/bin/mkdir", parts});
  // 100 MiB of holes with a tail, packed and unpacked in pieces.
  ASSERT_EQ(testsupport::RunProgram({"/usr/bin/truncate", "-s", "100M", parts + "/system.PARTITION"}).status, 0);
  ASSERT_EQ(testsupport::RunProgram({"/bin/sh", "-c", "printf tail >> \"$0\"", parts + "/system.PARTITION"}).status, 0);
  WriteFile(parts + "/boot.PARTITION", "ANDROID!kernel");
  ASSERT_EQ(RunTool({kPack, "-c", parts}).status, 0);
  auto r = RunLimited({kPack, "-r", parts + "/image.cfg", parts, image});
  ASSERT_EQ(r.status, 0) << r.output;
  auto check = Python(kCheckEntry, {image, "system", parts + "/system.PARTITION"});
  EXPECT_EQ(check.output, "ok\n");
  const std::string work = d.file("work");
  r = RunLimited({kPack, "-d", image, work, "none"});
  ASSERT_EQ(r.status, 0) << r.output;
  check = Python(kCheckEntry, {image, "system", work + "/system.PARTITION"});
  EXPECT_EQ(check.output, "ok\n");

  // The hash tree of an 8 GiB system partition (64 MiB) does not fit: the
  // run fails before it writes anything, and the folder it would have
  // made is not there.
  const std::string huge = d.file("huge.img"), none = d.file("none");
  ASSERT_EQ(Python(kSparseImage, {huge, std::to_string(8ull << 30)}).status, 0);
  r = RunLimited({kPack, "-d", huge, none});
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("not enough memory for the verity hash tree"), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(none));
  EXPECT_EQ(testsupport::ListFolder(d.path()), (std::vector<std::string>{"big.img", "huge.img", "parts", "work"}));
}

// Every input of -r is read with the same pair of buffers, given back
// after each partition: many partitions fit where the buffers of all of
// them at once would not.
TEST(ImagePack, RepackOfManyPartitionsHoldsTheBuffersOfOneAtATime) {
  if (!kAddressSpaceTests) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir d;
  const std::string parts = d.file("parts"), image = d.file("many.img");
  testsupport::RunProgram({"/bin/mkdir", parts});
  // 40 partitions of two pieces each (sparse, with a tail): 80 MiB of
  // buffers if each file kept its own.
  for (int i = 0; i < 40; ++i) {
    const std::string file = parts + "/p" + std::to_string(100 + i) + ".PARTITION";
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/truncate", "-s", "1M", file}).status, 0);
    ASSERT_EQ(testsupport::RunProgram({"/bin/sh", "-c", "printf \"$1\" >> \"$0\"", file, std::to_string(i)}).status, 0);
  }
  ASSERT_EQ(RunTool({kPack, "-c", parts}).status, 0);
  auto r = RunLimited({kPack, "-r", parts + "/image.cfg", parts, image});
  ASSERT_EQ(r.status, 0) << r.output;
  auto layout = Python(kParseImage, {image});
  ASSERT_EQ(layout.status, 0) << layout.output;
  EXPECT_NE(layout.output.find("p139 1048578\n"), std::string::npos) << layout.output;
}

// Starts argv with its standard output in `out` (standard error dropped)
// and returns its process id.
pid_t Start(const std::vector<std::string>& argv, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// The exit status of `pid`, or 128 + the signal that ended it.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A partition file that grows, is written or shrinks after -r opened it
// and before it was read: the run fails naming the file, and leaves no
// image. The run is stopped when its output appears (every input is open
// by then, and a large first partition is still to be copied), the last
// partition changed, the run continued.
TEST(ImagePack, RepackRefusesAPartitionFileThatChangesWhileItIsRead) {
  struct Case {
    const char* what;
    const char* change;  // shell command on "$0"
  };
  const Case cases[] = {
      {"grown", "printf more >> \"$0\""},
      {"written, same size", "printf XYZ | dd of=\"$0\" bs=1 seek=10 conv=notrunc status=none"},
      {"shrunk", "truncate -s 100 \"$0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string parts = d.file("parts"), outdir = d.file("out");
    testsupport::RunProgram({"/bin/mkdir", parts, outdir});
    const std::string first = parts + "/a.PARTITION", last = parts + "/z.PARTITION";
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/truncate", "-s", "64M", first}).status, 0);
    WriteFile(last, std::string(70000, 'Z'));
    // An old modification time: any write during the run gives a new one.
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/touch", "-d", "2001-01-01", last}).status, 0);
    ASSERT_EQ(RunTool({kPack, "-c", parts}).status, 0);

    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outdir.c_str(), IN_CREATE), 0);
    const pid_t pid = Start({kPack, "-r", parts + "/image.cfg", parts, outdir + "/out.img"}, d.file("log"));
    ASSERT_GT(pid, 0);
    pollfd p = {watch, POLLIN, 0};
    const bool created = poll(&p, 1, 30000) == 1;
    kill(pid, SIGSTOP);
    int stopped = 0;
    waitpid(pid, &stopped, WUNTRACED);
    close(watch);
    EXPECT_TRUE(created) << "the run made no output";
    EXPECT_TRUE(WIFSTOPPED(stopped)) << "the run ended before it could be stopped";
    EXPECT_EQ(testsupport::RunProgram({"/bin/sh", "-c", c.change, last}).status, 0);
    kill(pid, SIGCONT);
    EXPECT_EQ(WaitForExit(pid), 3);
    const std::string log = ReadFile(d.file("log"));
    EXPECT_NE(log.find(last), std::string::npos) << log;
    EXPECT_NE(log.find("chang"), std::string::npos) << log;
    EXPECT_EQ(testsupport::ListFolder(outdir), std::vector<std::string>{}) << "no image and no temporary";
  }
}

// dm-verity hash tree and table as an independent implementation computes
// them from the system partition's data; with argv[4], written to the
// files argv[2] and argv[3] instead.
const char kCheckVerity[] = R"(
import hashlib, sys
data = open(sys.argv[1], 'rb').read()
salt = hashlib.sha256(b'keystamp verity salt').digest()
def level(b):
    out = b''.join(hashlib.sha256(salt + b[i:i + 4096].ljust(4096, b'\0')).digest()
                   for i in range(0, max(len(b), 1), 4096))
    return out.ljust(-(-len(out) // 4096) * 4096, b'\0')
levels = [level(data)]
while len(levels[-1]) > 4096:
    levels.append(level(levels[-1]))
root = hashlib.sha256(salt + levels[-1]).hexdigest()
n = -(-len(data) // 4096)
want = '1 /dev/block/system /dev/block/system 4096 4096 %d %d sha256 %s %s\n' % (n, n, root, salt.hex())
if len(sys.argv) > 4:
    open(sys.argv[2], 'wb').write(b''.join(reversed(levels)))
    open(sys.argv[3], 'w').write(want)
    sys.exit(0)
tree, table = (open(p, 'rb').read() for p in sys.argv[2:4])
assert tree == b''.join(reversed(levels)), 'hash tree differs'
assert table.decode() == want, (table, want)
)";

TEST(ImagePack, UnpackForVerityWritesHashTreeAndTableOfTheSystemData) {
  ImageFixture f;
  // Big enough for a two-level tree: 130 data blocks need 2 hash blocks.
  std::string system(130 * 4096 + 5, '\0');
  for (size_t i = 0; i < system.size(); ++i) system[i] = static_cast<char>(i * 31 % 251);
  WriteFile(f.parts + "/system.PARTITION", system);
  ASSERT_EQ(RunTool({kPack, "-r", f.parts + "/image.cfg", f.parts, f.image}).status, 0);
  auto r = RunTool({kPack, "-d", f.image, f.work}, "", Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  auto check = Python(kCheckVerity, {f.parts + "/system.PARTITION", f.work + "/system.img.raw.hash",
                                     f.work + "/table.bin"});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(ReadFile(f.work + "/verity.img"), ReadFile(f.work + "/system.img.raw.hash"));
  EXPECT_EQ(ReadFile(f.work + "/verity_table.bin"), ReadFile(f.work + "/table.bin"));
}

// The hash tree is built from the pieces the partition is read in (1 MiB)
// on several threads: data that ends on a piece boundary, inside a block
// of a later piece, or before an installed verity area gives the tree the
// independent implementation computes from the data alone.
TEST(ImagePack, VerityFilesOfDataAcrossReadPiecesMatchTheIndependentTree) {
  const size_t kMiB = 1 << 20;
  struct Case {
    const char* what;
    size_t size;
    bool area;
  };
  const Case cases[] = {
      {"empty", 0, false},
      {"one piece exactly", kMiB, false},
      {"three pieces, the last block short", 2 * kMiB + 3 * 4096 + 5, false},
      {"data ending inside the second piece, then an area", kMiB + 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageFixture f;
    std::string data(c.size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    const std::string system = f.parts + "/system.PARTITION";
    WriteFile(system, data);
    if (c.area) {
      WriteFile(f.dir.file("blob"), std::string(70000, 'V'));
      ASSERT_EQ(RunTool({kPack, "-dm", system, f.dir.file("blob")}).status, 0);
    }
    ASSERT_EQ(RunTool({kPack, "-r", f.parts + "/image.cfg", f.parts, f.image}).status, 0);
    auto r = RunTool({kPack, "-d", f.image, f.work}, "", Channel::kStdout);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(f.work + "/system.PARTITION"), ReadFile(system));
    WriteFile(f.dir.file("data"), data);
    auto check = Python(kCheckVerity, {f.dir.file("data"), f.work + "/verity.img", f.work + "/verity_table.bin"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(ReadFile(f.work + "/system.img.raw.hash"), ReadFile(f.work + "/verity.img"));
  }
}

// The CPUs this process may run on, in order.
std::vector<int> UsableCpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  return cpus;
}

// ThreadSanitizer sees a buffer reused under a worker in any run; without
// it the reuse shows only in the runs where the worker was late.
#if defined(__SANITIZE_THREAD__)
constexpr int kPinnedRuns = 2;
#else
constexpr int kPinnedRuns = 8;
#endif

// A system partition that was verity-signed before: the tree's workers may
// still be hashing the last data piece while the reader goes on through
// the verity area behind it, reading into the buffers it hands out in
// turn. Pinned to one and to two CPUs, where the reader and the workers
// take turns on a core, every run must give the tree of the data alone.
TEST(ImagePack, UnpackOfASignedSystemGivesTheTreeOfItsDataOnFewCpus) {
  const size_t kMiB = 1 << 20;
  const std::vector<int> cpus = UsableCpus();
  ASSERT_FALSE(cpus.empty());
  ImageFixture f;
  // Data ending on a piece boundary and inside a piece; an area of more
  // than two pieces behind it, so the reader reuses both buffers there.
  for (size_t size : {4 * kMiB, 3 * kMiB + 8192 + 77}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    const std::string system = f.parts + "/system.PARTITION";
    WriteFile(system, data);
    WriteFile(f.dir.file("data"), data);
    const std::string tree = f.dir.file("tree"), table = f.dir.file("table");
    ASSERT_EQ(Python(kCheckVerity, {f.dir.file("data"), tree, table, "write"}).status, 0);
    const std::string want_tree = ReadFile(tree), want_table = ReadFile(table);
    WriteFile(f.dir.file("blob"), std::string(3 * kMiB + 1000, 'V'));
    ASSERT_EQ(RunTool({kPack, "-dm", system, f.dir.file("blob")}).status, 0);
    ASSERT_EQ(RunTool({kPack, "-r", f.parts + "/image.cfg", f.parts, f.image}).status, 0);
    std::vector<std::string> masks = {std::to_string(cpus[0])};
    if (cpus.size() > 1) masks.push_back(std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
    for (const std::string& mask : masks) {
      for (int run = 0; run < kPinnedRuns; ++run) {
        SCOPED_TRACE("CPUs " + mask + ", run " + std::to_string(run));
        const std::string work = f.dir.file("work-" + mask + "-" + std::to_string(run) + "-" + std::to_string(size));
        auto r = RunTool({"/usr/bin/taskset", "-c", mask, kPack, "-d", f.image, work}, "", Channel::kStdout);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(ReadFile(work + "/verity.img") == want_tree) << "hash tree differs";
        EXPECT_EQ(ReadFile(work + "/verity_table.bin"), want_table);
        testsupport::RunProgram({"/bin/rm", "-rf", work});
      }
    }
  }
}

// Splits an installed verity area: prints data size, blob size, start block,
// and checks the footer's digest and the zero fill.
const char kReadArea[] = R"(
import hashlib, struct, sys
b = open(sys.argv[1], 'rb').read()
magic, dsize, bsize, start, sha = struct.unpack_from('<8sQQQ32s', b, len(b) - 64)
assert magic == b'QVLVRTY1' and len(b) % 4096 == 0
at = -(-dsize // 4096) * 4096
blob = b[at:at + bsize]
assert hashlib.sha256(blob).digest() == sha
assert b[dsize:at].count(0) == at - dsize and b[at + bsize:len(b) - 64].count(0) == len(b) - 64 - at - bsize
print(dsize, bsize, start)
)";

TEST(ImagePack, InstallVerityBlobInSystemImageAndReplaceIt) {
  ImageFixture f;
  const std::string system_path = f.parts + "/system.PARTITION";
  const std::string data = ReadFile(system_path);
  const std::string blob1 = f.dir.file("blob1"), blob2 = f.dir.file("blob2");
  WriteFile(blob1, std::string(5000, '1'));
  WriteFile(blob2, std::string(9000, '2'));
  auto r = RunTool({kPack, "-dm", system_path, blob1}, "", Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string blocks = std::to_string((data.size() + 4095) / 4096);
  auto area = Python(kReadArea, {system_path});
  EXPECT_EQ(area.output, std::to_string(data.size()) + " 5000 " + blocks + "\n") << area.output;
  EXPECT_EQ(ReadFile(system_path).substr(0, data.size()), data);

  // Installing again replaces the area; the data stays, and the verity
  // files extracted afterwards still describe the data alone.
  ASSERT_EQ(RunTool({kPack, "-dm", system_path, blob2}).status, 0);
  area = Python(kReadArea, {system_path});
  EXPECT_EQ(area.output, std::to_string(data.size()) + " 9000 " + blocks + "\n") << area.output;
  ASSERT_EQ(RunTool({kPack, "-r", f.parts + "/image.cfg", f.parts, f.image}).status, 0);
  ASSERT_EQ(RunTool({kPack, "-d", f.image, f.work}).status, 0);
  WriteFile(f.dir.file("data"), data);
  auto check = Python(kCheckVerity, {f.dir.file("data"), f.work + "/system.img.raw.hash", f.work + "/table.bin"});
  EXPECT_EQ(check.status, 0) << check.output;

  // A damaged area is refused, not taken as data.
  std::string damaged = ReadFile(system_path);
  damaged[damaged.size() - 12288 + 1] ^= 1;  // inside the 9000-byte blob
  WriteFile(system_path, damaged);
  r = RunTool({kPack, "-dm", system_path, blob1}, "", Channel::kStdout);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(ReadFile(system_path), damaged);
  EXPECT_EQ(RunTool({kPack, "-dm", system_path, f.dir.file("no-blob")}).status, 3);
}

TEST(ImagePack, InstallVerityBlobInBlockImage) {
  TempDir d;
  const std::string dat = d.file("system.new.dat"), list = d.file("system.transfer.list"), blob = d.file("append.bin");
  const std::string data(3 * 4096, 'D');
  WriteFile(dat, data);
  WriteFile(list, "4\n3\n0\n0\nerase 2,0,10\nnew 2,0,3\n");
  WriteFile(blob, std::string(4100, 'V'));  // blob and footer take 2 blocks
  auto r = RunTool({kPack, "-nd", dat, list, blob}, "", Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  // The area goes behind the highest block named (10, from the erase).
  EXPECT_EQ(ReadFile(list), "4\n5\n0\n0\nerase 2,0,10\nnew 2,0,3\nnew 2,10,12\n");
  EXPECT_EQ(Python(kReadArea, {dat}).output, "12288 4100 10\n");
  EXPECT_EQ(ReadFile(dat).substr(0, data.size()), data);

  // Again with a smaller blob: the earlier area and its command are replaced.
  WriteFile(blob, "small");
  ASSERT_EQ(RunTool({kPack, "-nd", dat, list, blob}).status, 0);
  EXPECT_EQ(ReadFile(list), "4\n4\n0\n0\nerase 2,0,10\nnew 2,0,3\nnew 2,10,11\n");
  EXPECT_EQ(Python(kReadArea, {dat}).output, "12288 5 10\n");

  // A data file that does not match the block count is refused untouched.
  WriteFile(list, "4\n7\n0\n0\nnew 2,0,7\n");
  const std::string before = ReadFile(dat);
  r = RunTool({kPack, "-nd", dat, list, blob}, "", Channel::kStdout);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("announces 7 blocks"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(dat), before);
}

// -nd replaces system.new.dat first, then system.transfer.list. A run
// killed between the two leaves the new data with the old list (or, had
// the order been the other, the old data with the new list). The next run
// takes such a pair for what it is and writes both as one run from the
// first pair would have: a list that describes the data alone, and a data
// file whose area the list names.
TEST(ImagePack, BlockImageLeftHalfReplacedIsFinishedByTheNextRun) {
  TempDir d;
  const std::string dat = d.file("system.new.dat"), list = d.file("system.transfer.list");
  const std::string blob1 = d.file("blob1"), blob2 = d.file("blob2"), blob3 = d.file("blob3");
  WriteFile(blob1, std::string(5000, '1'));   // 2 blocks with the footer
  WriteFile(blob2, std::string(20000, '2'));  // 5 blocks
  WriteFile(blob3, std::string(9000, '3'));   // 3 blocks
  const std::string data(4 * 4096, 'D'), plain_list = "4\n4\n0\n0\nerase 2,0,9\nnew 2,0,4\n";
  // The pairs before a run, after one run and after a second.
  struct Pair {
    std::string dat, list;
  };
  auto install = [&](const Pair& from, const std::string& blob) {
    WriteFile(dat, from.dat);
    WriteFile(list, from.list);
    auto r = RunTool({kPack, "-nd", dat, list, blob}, "", Channel::kStdout);
    EXPECT_EQ(r.status, 0) << r.output;
    return Pair{ReadFile(dat), ReadFile(list)};
  };
  const Pair plain{data, plain_list};
  const Pair once = install(plain, blob1);
  const Pair twice = install(once, blob2);
  const Pair want = install(plain, blob3);
  EXPECT_EQ(want.list, "4\n7\n0\n0\nerase 2,0,9\nnew 2,0,4\nnew 2,9,12\n");
  EXPECT_EQ(install(twice, blob3).dat, want.dat) << "an area replaced in a whole pair";

  const struct {
    const char* what;
    Pair left;
  } cases[] = {
      {"first area in the data, list without one", {once.dat, plain.list}},
      {"new area in the data, list with the old one", {twice.dat, once.list}},
      {"data without an area, list with one", {plain.dat, once.list}},
      {"old area in the data, list with the new one", {once.dat, twice.list}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dat, c.left.dat);
    WriteFile(list, c.left.list);
    auto r = RunTool({kPack, "-nd", dat, list, blob3}, "", Channel::kStdout);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("half replaced"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(dat), want.dat);
    EXPECT_EQ(ReadFile(list), want.list);
  }

  // A pair that describes different data is no half-done run: refused,
  // naming both files and what to do, and left as it was.
  const Pair other{std::string(5 * 4096, 'D'), once.list};
  WriteFile(dat, other.dat);
  WriteFile(list, other.list);
  auto r = RunTool({kPack, "-nd", dat, list, blob3}, "", Channel::kStdout);
  EXPECT_EQ(r.status, 2) << r.output;
  for (const std::string& word : {dat, list, std::string("unpack the package again")})
    EXPECT_NE(r.output.find(word), std::string::npos) << word << "\n" << r.output;
  EXPECT_EQ(ReadFile(dat), other.dat);
  EXPECT_EQ(ReadFile(list), other.list);
}

// Rewrites the data size in the verity footer of argv[1] to argv[2]; with
// argv[3], zeroes the bytes from there to the end of that block.
const char kMoveDataEnd[] = R"(
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
b = bytearray(open(path, 'rb').read())
struct.pack_into('<Q', b, len(b) - 64 + 8, size)
if len(sys.argv) > 3:
    end = -(-size // 4096) * 4096
    b[size:end] = bytes(end - size)
open(path, 'wb').write(b)
)";

// A footer whose data ends inside the block before the verity area: bytes
// there that are not zero are data the footer does not count (installing
// again would drop or zero them); an end that is not a block boundary does
// not fit a block image, whose area follows whole blocks of data.
TEST(ImagePack, VerityFooterWithDataEndingBeforeItsAreaBlock) {
  struct Case {
    const char* what;
    bool zero_fill;
    int dm_status, nd_status;
    const char* message;  // of the refusals
  };
  const Case cases[] = {
      {"data bytes behind the end", false, 2, 2, "are not zero"},
      {"zeros behind the end", true, 0, 2, "not whole blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string dat = d.file("system.new.dat"), list = d.file("system.transfer.list"), blob = d.file("b");
    WriteFile(dat, std::string(3 * 4096, 'D'));
    WriteFile(list, "4\n3\n0\n0\nnew 2,0,3\n");
    WriteFile(blob, "verity blob");
    ASSERT_EQ(RunTool({kPack, "-nd", dat, list, blob}).status, 0);
    std::vector<std::string> args = {dat, std::to_string(3 * 4096 - 100)};
    if (c.zero_fill) args.push_back("zero");
    ASSERT_EQ(Python(kMoveDataEnd, args).status, 0);
    const std::string dat_before = ReadFile(dat), list_before = ReadFile(list);

    auto r = RunTool({kPack, "-nd", dat, list, blob}, "", Channel::kStdout);
    EXPECT_EQ(r.status, c.nd_status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(dat), dat_before);
    EXPECT_EQ(ReadFile(list), list_before);

    r = RunTool({kPack, "-dm", dat, blob}, "", Channel::kStdout);
    EXPECT_EQ(r.status, c.dm_status) << r.output;
    // Refused, the image is untouched; installed, its data is kept whole.
    if (c.dm_status != 0) {
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(Python(kReadArea, {dat}).output, "12188 11 3\n");
    }
    EXPECT_EQ(ReadFile(dat).substr(0, 3 * 4096), dat_before.substr(0, 3 * 4096));
  }
}

}  // namespace
