// Benchmark of the kernel and binary signers (not a test): signs a 64 MiB
// boot image with imgsig and a 64 MiB binary with binsig through the engine
// program, and times mbed TLS over the same bytes in the same run.
//
// The baseline is the crypto the format needs for every byte: AES-256-CBC of
// the payload, SHA-256 of the encrypted payload (the control block's digest)
// and SHA-256 of the whole output (the upgrade trailer's digest). The second
// digest cannot share the first pass: each part's control block stands in
// front of the part and holds the digest of all of it. The RSA steps (control
// block transforms, header signature, trailer) do not grow with the input:
// they are in the engine's run on a 16 KiB input of the same kind, which is
// also printed. Prints the engine's time, the baseline, their ratio, the
// ratio of the size-dependent part and the engine's peak memory.
//
// usage: qvl_sign_bench ENGINE KEY_PACKAGE WORK_FOLDER [MiB]
#include <mbedtls/aes.h>
#include <mbedtls/aesni.h>
#include <mbedtls/sha256.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <sys/wait.h>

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
constexpr size_t kSmallBytes = 16 << 10;  // the fixed-cost run

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void fill(std::vector<uint8_t>* v, uint64_t seed) {
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& b : *v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<uint8_t>(x >> 32);
  }
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A boot image of `total` bytes: 2048-byte header page, kernel, ramdisk.
std::vector<uint8_t> boot_image(uint64_t total) {
  std::vector<uint8_t> img(total);
  fill(&img, 1);
  std::memset(img.data(), 0, 2048);
  std::memcpy(img.data(), "ANDROID!", 8);
  const uint32_t kernel = static_cast<uint32_t>((total - 2048) * 5 / 8 / 2048 * 2048);
  const uint32_t ramdisk = static_cast<uint32_t>(total - 2048 - kernel);
  put32(img.data() + 8, kernel);
  put32(img.data() + 16, ramdisk);
  put32(img.data() + 36, 2048);
  return img;
}

struct Run {
  double seconds = 1e9;  // wall
  double cpu = 1e9;      // user + system
  long peak_kib = 0;
  int status = -1;
};

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double tv(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// Runs the engine; wall time, CPU time and the child's peak resident size.
// fork (not vfork or posix_spawn): a child that shares this process' memory
// until exec would report this process' high-water mark as its own.
Run run_engine(const std::vector<std::string>& args) {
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
  wait4(pid, &status, 0, &ru);
  r.seconds = seconds(t0, Clock::now());
  r.cpu = tv(ru.ru_utime) + tv(ru.ru_stime);
  r.peak_kib = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return r;
}

// mbed TLS alone: two SHA-256 passes and one AES-256-CBC pass over the
// bytes; the least CPU time of a few runs.
double raw_library(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> work(data);
  uint8_t key[32] = {1}, iv[16] = {2}, digest[32];
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const double t0 = cpu_now();
    for (int p = 0; p < 2; ++p) mbedtls_sha256_ret(work.data(), work.size(), digest, 0);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_enc(&aes, key, 256);
    const size_t n = work.size() / 16 * 16;
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, n, iv, work.data(), work.data());
    mbedtls_aes_free(&aes);
    best = std::min(best, cpu_now() - t0);
  }
  return best;
}

// The engine runs first, while this process holds no copy of the input: a
// spawned child's peak resident size counts the parent's pages until exec.
Run time_engine(const std::vector<std::string>& args) {
  Run best;
  for (int i = 0; i < kRuns; ++i) {
    Run r = run_engine(args);
    if (r.status != 0) return r;
    best.status = 0;
    best.seconds = std::min(best.seconds, r.seconds);
    best.cpu = std::min(best.cpu, r.cpu);
    best.peak_kib = std::max(best.peak_kib, r.peak_kib);
  }
  return best;
}

void report(const char* what, const Run& e, const Run& small, const std::vector<uint8_t>& input) {
  if (e.status != 0 || small.status != 0) {
    std::printf("%s: engine failed with status %d\n", what, e.status != 0 ? e.status : small.status);
    return;
  }
  const double raw = raw_library(input);
  const double mib = input.size() / 1048576.0;
  std::printf("%s of %.0f MiB (CPU seconds, best of %d):\n"
              "  engine                             %.3f s (wall %.3f s)\n"
              "  engine on %3zu KiB                  %.3f s (start, key package, RSA steps)\n"
              "  mbed TLS 2 x SHA-256 + AES-256-CBC %.3f s\n"
              "  ratio %.2f, size-dependent part %.2f (engine less its small run)\n"
              "  engine peak memory %.1f MiB = %.2f x input\n",
              what, mib, kRuns, e.cpu, e.seconds, kSmallBytes >> 10, small.cpu, raw, e.cpu / raw,
              (e.cpu - small.cpu) / raw, e.peak_kib / 1024.0, e.peak_kib / 1024.0 / mib);
}

bool read_back(const std::string& path, std::vector<uint8_t>* data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fread(data->data(), 1, data->size(), f) == data->size();
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ENGINE KEY_PACKAGE WORK_FOLDER [MiB]\n", argv[0]);
    return 2;
  }
  const std::string engine = argv[1], package = argv[2], work = argv[3];
  const uint64_t size = (argc > 4 ? std::stoull(argv[4]) : 64) << 20;
  const std::string img = work + "/bench-boot.img", bin = work + "/bench.bin";
  const std::string small_img = work + "/bench-small.img", small_bin = work + "/bench-small.bin";
  {
    std::vector<uint8_t> image = boot_image(size), binary(size), small_image = boot_image(kSmallBytes),
                         small_binary(kSmallBytes);
    fill(&binary, 2);
    fill(&small_binary, 2);
    if (!write_file(img, image) || !write_file(bin, binary) || !write_file(small_img, small_image) ||
        !write_file(small_bin, small_binary)) {
      std::fprintf(stderr, "cannot write the inputs in %s\n", work.c_str());
      return 1;
    }
  }
  auto sign = [&](const char* command, const std::string& in) {
    return time_engine({engine, command, "--input", in, "--qvluserkey", package, "--output", in + ".sig"});
  };
  const Run imgsig = sign("--imgsig", img), imgsig_small = sign("--imgsig", small_img);
  const Run binsig = sign("--binsig", bin), binsig_small = sign("--binsig", small_bin);
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f; ", load[0], load[1], load[2]);
  // Debian's mbed TLS 2.28: AES through AES-NI where the processor has it,
  // SHA-256 in plain C.
  std::printf("mbed TLS AES-NI %s\n", mbedtls_aesni_has_support(MBEDTLS_AESNI_AES) ? "in use" : "not available");
  std::vector<uint8_t> input(size);
  if (read_back(img, &input)) report("imgsig", imgsig, imgsig_small, input);
  if (read_back(bin, &input)) report("binsig", binsig, binsig_small, input);
  for (const auto& p : {img, bin, small_img, small_bin}) {
    std::remove(p.c_str());
    std::remove((p + ".sig").c_str());
  }
  return 0;
}
