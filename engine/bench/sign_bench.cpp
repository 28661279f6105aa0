// Benchmark of the kernel and binary signers (not a test): signs boot images
// with imgsig and binaries with binsig through the engine program and, in
// the same run and interleaved with them, runs the floor program
// qvl_bulk_floor over the same inputs: the crypto the format needs for every
// byte and nothing else, streamed (AES-256-CBC of the payload, SHA-256 of the
// encrypted payload for the control block's digest, SHA-256 of the finished
// output for the upgrade trailer's digest), once by libcrypto (the goal) and
// once by mbed TLS (for reading). The second digest cannot share the first
// pass: each part's control block stands in front of the part and holds the
// digest of all of it.
//
// Every program is a child measured alike: CPU time (user + system) and peak
// resident size from wait4, wall time around it; each job writes an output
// of its own. The RSA steps (control block transforms, header
// signature, trailer) do not grow with the input: the engine's run on a
// 16 KiB input of the same kind shows them. Prints medians of the
// interleaved runs, the engine / floor ratios (the median of the ratios of
// neighbouring runs, which moves less with the machine's load than the
// times), of CPU and of wall time, and the peak resident sizes.
//
// bootsig is measured on a bootloader image of a device's usual size and
// parts (BL2, DDR firmware, BL30 to BL33, a USB BL2), made unsigned by the
// engine's own bl2sig, bl3sig3 and bootmk3, against the bootsig floor of
// qvl_bulk_floor: the same bytes encrypted once and hashed twice, the
// package's user key parsed once and one private operation per signature
// and trailer piece, the four outputs written. Most of such a run does not
// grow with the image: start, key package, RSA. No goal: the RSA steps are
// mbed TLS's, the libcrypto floor's are libcrypto's.
//
// usage: qvl_sign_bench ENGINE FLOOR KEY_PACKAGE KEY_PEM WORK_FOLDER [MiB ...]
// (a size of 0 is skipped: "0" alone measures bootsig only)
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr uint64_t kSmallBytes = 16 << 10;  // the fixed-cost run
constexpr size_t kPiece = 1 << 20;
constexpr double kRatioGoal = 1.2;
constexpr double kPeakGoalMiB = 16;

struct Run {
  double wall = 0;
  double cpu = 0;  // user + system
  long peak_kib = 0;
  int status = -1;
};

double tv(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// Runs a program, its standard output to /dev/null. fork (not vfork or
// posix_spawn): a child that shares this process' memory until exec would
// report this process' high-water mark as its own. This process keeps no
// large buffer for the same reason: a forked child's peak counts the pages
// it inherits until exec.
Run run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run r;
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return r;
  r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpu = tv(ru.ru_utime) + tv(ru.ru_stime);
  r.peak_kib = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return r;
}

// Pseudo-random bytes (xorshift), the same for the same seed and offset.
struct Filler {
  uint64_t x;
  explicit Filler(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
  void fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      p[i] = static_cast<uint8_t>(x >> 32);
    }
  }
};

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Writes `total` bytes, piece by piece; a boot image gets its 2048-byte
// header page (kernel 5/8 of the rest, ramdisk the remainder).
bool write_input(const std::string& path, uint64_t total, bool boot_image, uint64_t seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> buf(kPiece);
  Filler filler(seed);
  bool ok = true;
  for (uint64_t at = 0; ok && at < total; at += buf.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), total - at));
    filler.fill(buf.data(), n);
    if (boot_image && at == 0) {
      const uint32_t kernel = static_cast<uint32_t>((total - 2048) * 5 / 8 / 2048 * 2048);
      std::memset(buf.data(), 0, 2048);
      std::memcpy(buf.data(), "ANDROID!", 8);
      put32(buf.data() + 8, kernel);
      put32(buf.data() + 16, static_cast<uint32_t>(total - 2048 - kernel));
      put32(buf.data() + 36, 2048);
    }
    ok = std::fwrite(buf.data(), 1, n, f) == n;
  }
  return std::fclose(f) == 0 && ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Series {
  std::vector<double> cpu, wall;
  long peak_kib = 0;
  bool failed = false;
  int status = 0;
  void add(const Run& r) {
    if (r.status != 0) {
      failed = true;
      status = r.status;
      return;
    }
    cpu.push_back(r.cpu);
    wall.push_back(r.wall);
    peak_kib = std::max(peak_kib, r.peak_kib);
  }
};

// Ratios of neighbouring runs, of CPU time or of wall time.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

void print_load(const char* when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %s: %.2f %.2f %.2f on %ld processors\n", when, load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
}

struct Setup {
  std::string engine, floor, package, pem, work;
};

// One signer at one size: the engine, the libcrypto floor and the mbed TLS
// floor in turn, kRuns times; the engine on the small input before.
bool measure(const Setup& s, const char* command, bool boot_image, uint64_t mib) {
  const std::string name = std::string(command + 2) + "-" + std::to_string(mib);
  const std::string in = s.work + "/" + name + ".in", small = s.work + "/" + name + ".small";
  // Each job replaces an output of its own, one of the size it writes, so
  // that no job pays for freeing another's larger file.
  const std::string out = in + ".out", small_out = small + ".out", libcrypto_out = in + ".libcrypto",
                    mbedtls_out = in + ".mbedtls";
  if (!write_input(in, mib << 20, boot_image, 1) || !write_input(small, kSmallBytes, boot_image, 2)) {
    std::fprintf(stderr, "cannot write the inputs in %s\n", s.work.c_str());
    return false;
  }
  auto sign = [&](const std::string& input, const std::string& output) {
    return run({s.engine, command, "--input", input, "--qvluserkey", s.package, "--output", output});
  };
  Series engine, small_run, libcrypto, mbedtls;
  for (int i = 0; i < kRuns; ++i) {
    small_run.add(sign(small, small_out));
    engine.add(sign(in, out));
    libcrypto.add(run({s.floor, "libcrypto", in, libcrypto_out}));
    mbedtls.add(run({s.floor, "mbedtls", in, mbedtls_out}));
  }
  for (const auto& p : {in, small, out, small_out, libcrypto_out, mbedtls_out}) std::remove(p.c_str());
  if (engine.failed || small_run.failed || libcrypto.failed || mbedtls.failed) {
    std::printf("%s of %llu MiB: a run failed with status %d\n", command + 2, static_cast<unsigned long long>(mib),
                engine.status | small_run.status | libcrypto.status | mbedtls.status);
    return false;
  }
  const double ratio = median(ratios(engine.cpu, libcrypto.cpu));
  const double wall_ratio = median(ratios(engine.wall, libcrypto.wall));
  const double peak = engine.peak_kib / 1024.0;
  std::printf("%s of %llu MiB (medians of %d interleaved runs, CPU seconds):\n"
              "  engine                              %.3f s (wall %.3f s), on %llu KiB %.3f s (start, key package, RSA)\n"
              "  libcrypto floor                     %.3f s (wall %.3f s)\n"
              "  mbed TLS floor                      %.3f s (wall %.3f s)\n"
              "  engine / libcrypto floor            %.2f CPU (goal <= %.1f: %s), %.2f wall\n"
              "  engine / mbed TLS floor             %.2f CPU, %.2f wall\n"
              "  peak RSS engine %.1f MiB (goal < %.0f MiB: %s), floor %.1f MiB\n",
              command + 2, static_cast<unsigned long long>(mib), kRuns, median(engine.cpu), median(engine.wall),
              static_cast<unsigned long long>(kSmallBytes >> 10), median(small_run.cpu), median(libcrypto.cpu),
              median(libcrypto.wall), median(mbedtls.cpu), median(mbedtls.wall), ratio, kRatioGoal,
              ratio <= kRatioGoal ? "met" : "missed", wall_ratio, median(ratios(engine.cpu, mbedtls.cpu)),
              median(ratios(engine.wall, mbedtls.wall)), peak, kPeakGoalMiB,
              peak < kPeakGoalMiB ? "met" : "missed", libcrypto.peak_kib / 1024.0);
  std::fflush(stdout);
  return ratio <= kRatioGoal && peak < kPeakGoalMiB;
}

// The unsigned bootloader image of the bootsig run.
struct BootPart {
  const char* type;
  uint64_t bytes;
};
constexpr BootPart kBootParts[] = {{"bl30", 40 << 10}, {"bl31", 160 << 10}, {"bl32", 512 << 10}, {"bl33", 1 << 20}};
constexpr uint64_t kBl2Bytes = 0xF000, kUsbBl2Bytes = 48 << 10, kDdrPayloadBytes = 64 << 10;
constexpr size_t kDdrHeader = 96;
// The run's private operations with a 2048-bit key (run.sh makes one): BL2,
// BL30's own block, the four BL3x packages, the USB BL2, the firmware header
// and the trailer's two pieces.
constexpr int kBootsigPrivateOps = 11;
constexpr int kBootsigRuns = 15;

// A DDR firmware blob: the SHA-256 of the rest, a descriptor that starts
// with "@DFM", the payload.
bool write_ddr_blob(const std::string& path, uint64_t seed) {
  std::vector<uint8_t> blob(kDdrHeader + kDdrPayloadBytes);
  Filler(seed).fill(blob.data() + 32, blob.size() - 32);
  std::memcpy(blob.data() + 32, "@DFM", 4);
  unsigned int n = 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = EVP_Digest(blob.data() + 32, blob.size() - 32, blob.data(), &n, EVP_sha256(), nullptr) == 1 &&
                  std::fwrite(blob.data(), 1, blob.size(), f) == blob.size();
  return std::fclose(f) == 0 && ok;
}

bool make_boot_image(const Setup& s, const std::string& image) {
  const std::string bl2 = s.work + "/boot-bl2", ddr = s.work + "/boot-ddr", usb = s.work + "/boot-usb";
  if (!write_input(bl2, kBl2Bytes, false, 10) || !write_ddr_blob(ddr, 11) || !write_input(usb, kUsbBl2Bytes, false, 12))
    return false;
  if (run({s.engine, "--bl2sig", "--input", bl2, "--output", bl2 + ".pkg"}).status != 0) return false;
  std::vector<std::string> make{s.engine, "--bootmk3", "--bl2", bl2 + ".pkg", "--ddrfw0", ddr, "--bl2usb", usb,
                                "--output", image};
  uint64_t seed = 20;
  for (const BootPart& p : kBootParts) {
    const std::string raw = s.work + "/boot-" + p.type;
    if (!write_input(raw, p.bytes, false, ++seed) ||
        run({s.engine, "--bl3sig3", "--input", raw, "--type", p.type, "--output", raw + ".bl3"}).status != 0)
      return false;
    make.insert(make.end(), {std::string("--") + p.type, raw + ".bl3"});
  }
  return run(make).status == 0;
}

std::vector<std::string> boot_outputs(const std::string& image) {
  return {image, image + ".usb.bl2", image + ".usb.tpl", image + ".sd.bin"};
}

// bootsig against its floor, interleaved, kBootsigRuns times.
bool measure_bootsig(const Setup& s) {
  const std::string in = s.work + "/boot.img";
  if (!make_boot_image(s, in)) {
    std::fprintf(stderr, "cannot make the unsigned bootloader image in %s\n", s.work.c_str());
    return false;
  }
  const std::string out = in + ".out", libcrypto_out = in + ".libcrypto", mbedtls_out = in + ".mbedtls";
  const std::string ops = std::to_string(kBootsigPrivateOps);
  Series engine, libcrypto, mbedtls;
  for (int i = 0; i < kBootsigRuns; ++i) {
    engine.add(run({s.engine, "--bootsig", "--input", in, "--qvluserkey", s.package, "--aeskey", "enable", "--output",
                    out}));
    libcrypto.add(run({s.floor, "bootsig", "libcrypto", s.pem, ops, in, libcrypto_out}));
    mbedtls.add(run({s.floor, "bootsig", "mbedtls", s.pem, ops, in, mbedtls_out}));
  }
  struct stat st {};
  const double mib = stat(in.c_str(), &st) == 0 ? st.st_size / 1048576.0 : 0;
  for (const auto& o : {out, libcrypto_out, mbedtls_out, in})
    for (const auto& p : boot_outputs(o)) std::remove(p.c_str());
  if (engine.failed || libcrypto.failed || mbedtls.failed) {
    std::printf("bootsig: a run failed with status %d\n", engine.status | libcrypto.status | mbedtls.status);
    return false;
  }
  std::printf("bootsig of a %.1f MiB bootloader image, %d private operations (medians of %d interleaved runs, CPU "
              "seconds):\n"
              "  engine                              %.3f s (wall %.3f s)\n"
              "  libcrypto floor                     %.3f s (wall %.3f s)\n"
              "  mbed TLS floor                      %.3f s (wall %.3f s)\n"
              "  engine / libcrypto floor            %.2f CPU, %.2f wall\n"
              "  engine / mbed TLS floor             %.2f CPU, %.2f wall\n"
              "  peak RSS engine %.1f MiB, floor %.1f MiB\n",
              mib, kBootsigPrivateOps, kBootsigRuns, median(engine.cpu), median(engine.wall), median(libcrypto.cpu),
              median(libcrypto.wall), median(mbedtls.cpu), median(mbedtls.wall),
              median(ratios(engine.cpu, libcrypto.cpu)), median(ratios(engine.wall, libcrypto.wall)),
              median(ratios(engine.cpu, mbedtls.cpu)), median(ratios(engine.wall, mbedtls.wall)),
              engine.peak_kib / 1024.0, libcrypto.peak_kib / 1024.0);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s ENGINE FLOOR KEY_PACKAGE KEY_PEM WORK_FOLDER [MiB ...]\n", argv[0]);
    return 2;
  }
  const Setup s{argv[1], argv[2], argv[3], argv[4], argv[5]};
  std::vector<uint64_t> sizes;
  for (int i = 6; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {64, 256};
  print_load("before");
  bool all_met = true;
  for (uint64_t mib : sizes) {
    if (mib == 0) continue;
    all_met = measure(s, "--imgsig", true, mib) && all_met;
    all_met = measure(s, "--binsig", false, mib) && all_met;
  }
  all_met = measure_bootsig(s) && all_met;
  print_load("after");
  std::printf("%s\n", all_met ? "every goal met" : "a goal missed");
  return all_met ? 0 : 1;
}
