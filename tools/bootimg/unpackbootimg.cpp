// unpackbootimg.exe -i <boot image> -o <folder>: Debian's unpack_bootimg
// (package mkbootimg) under the name and with the file names the dm-verity
// pages use. The real tool takes the image apart into a private folder; this
// wrapper checks what it did and lays the parts out in the folder as
// "uImage" (the kernel), "ramdisk.img" (the compressed ramdisk) and
// "kernel.dtb" (the second stage, empty when the image has none). The real
// tool's report of the header goes to standard output, the channel the
// workflow logs.
//
// unpack_bootimg writes what it can of a damaged image and still exits 0
// (a truncated image gives short parts, a wrong magic or page size is only
// printed), so the wrapper refuses an image unless the tool's own report
// shows the ANDROID! magic, header version 0 to 2 (the layout the pages
// rebuild), a power-of-two page size from 2048 to 65536 and a kernel, and
// every part it wrote has the size the header gives.
// Exit codes: 0 done, 1 wrong arguments, 2 not a usable boot image, 3 file
// error, 127 the real tool is missing. The three files are replaced
// together, and only by a run that succeeds.
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file_util.h"
#include "output_set.h"
#include "tool_main.h"

extern char** environ;

namespace kstools {
namespace {

constexpr int kExitNoTool = 127;

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
  throw ToolError(kExitFormat, path + ": not a usable boot image: " + what);
}

// A folder of this run's own (0700), with every file in it removed at the end.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/unpackbootimg.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw ToolError(kExitIo, "cannot create a private folder in " + pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno));
    path_ = buf.data();
  }
  ~PrivateFolder() {
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlink((path_ + "/" + e->d_name).c_str());
      }
      closedir(d);
    }
    rmdir(path_.c_str());
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the real tool with both its output channels on one pipe; returns its
// exit status (-1 when it died by a signal) and what it printed.
int RunRealTool(const std::vector<std::string>& args, std::string* printed) {
  int fds[2];
  if (pipe(fds) != 0) throw ToolError(kExitIo, std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    throw ToolError(kExitNoTool, args[0] + " cannot be started: " + std::strerror(spawned));
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    printed->append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "name: value" lines of the real tool's report.
std::map<std::string, std::string> ReportFields(const std::string& printed) {
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < printed.size()) {
    size_t end = printed.find('\n', pos);
    if (end == std::string::npos) end = printed.size();
    const std::string line = printed.substr(pos, end - pos);
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) fields.emplace(line.substr(0, colon), line.substr(colon + 2));
    pos = end + 1;
  }
  return fields;
}

std::string LastLine(const std::string& printed) {
  size_t end = printed.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = printed.rfind('\n', end);
  return printed.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

uint64_t Number(const std::string& input, const std::map<std::string, std::string>& fields, const char* name) {
  auto it = fields.find(name);
  if (it == fields.end() || it->second.empty()) Bad(input, std::string("unpack_bootimg reports no ") + name);
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(it->second.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') Bad(input, std::string(name) + " \"" + it->second + "\"");
  return v;
}

struct Part {
  const char* file;       // the name the pages read
  const char* real_file;  // the name the real tool writes
  const char* size_field;
};

int Main(int argc, char** argv) {
  std::string input, folder;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) throw ToolError(kExitUsage, std::string("option ") + argv[i] + " needs a value");
    if (std::strcmp(argv[i], "-i") == 0) input = argv[i + 1];
    else if (std::strcmp(argv[i], "-o") == 0) folder = argv[i + 1];
    else throw ToolError(kExitUsage, std::string("unknown option ") + argv[i]);
  }
  if (input.empty() || folder.empty()) {
    std::printf("usage: unpackbootimg.exe -i <boot image> -o <folder>\n");
    return kExitUsage;
  }
  if (!IsDirectory(folder)) throw ToolError(kExitIo, "output folder " + folder + " does not exist");
  struct stat st;
  if (stat(input.c_str(), &st) != 0) throw ToolError(kExitIo, input + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw ToolError(kExitIo, input + ": not a regular file");
  if (access(KS_REAL_UNPACK_BOOTIMG, X_OK) != 0)
    throw ToolError(kExitNoTool, std::string(KS_REAL_UNPACK_BOOTIMG) +
                                     " is missing: Debian package mkbootimg is not installed (run scripts/install-deps.sh)");

  PrivateFolder work;
  std::string printed;
  const int status = RunRealTool({KS_REAL_UNPACK_BOOTIMG, "--boot_img", input, "--out", work.path()}, &printed);
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  if (status != 0) {
    // A write it could not make (a full disk, a file-size limit) is a file
    // error, not a fault of the image: Python names it in its last line.
    const std::string last = LastLine(printed);
    if (last.rfind("OSError: ", 0) == 0 || last.rfind("PermissionError: ", 0) == 0) {
      const size_t bracket = last.find("] ");
      throw ToolError(kExitIo, "cannot write the parts of " + input + ": " +
                                   (bracket == std::string::npos ? last : last.substr(bracket + 2)));
    }
    Bad(input, "unpack_bootimg failed (exit status " + std::to_string(status) + ")");
  }

  const auto fields = ReportFields(printed);
  auto magic = fields.find("boot_magic");
  if (magic == fields.end() || magic->second != "ANDROID!") Bad(input, "no ANDROID! magic");
  const uint64_t version = Number(input, fields, "boot image header version");
  if (version > 2) Bad(input, "header version " + std::to_string(version) + " is not supported");
  const uint64_t page = Number(input, fields, "page size");
  if (page < 2048 || page > 65536 || (page & (page - 1)) != 0) Bad(input, "page size " + std::to_string(page));

  const Part parts[] = {{"uImage", "kernel", "kernel_size"},
                        {"ramdisk.img", "ramdisk", "ramdisk size"},
                        {"kernel.dtb", "second", "second bootloader size"}};
  std::vector<std::string> data;
  for (const Part& p : parts) {
    const uint64_t size = Number(input, fields, p.size_field);
    const std::string path = work.path() + "/" + p.real_file;
    std::string bytes = size == 0 && access(path.c_str(), F_OK) != 0 ? std::string() : ReadWholeFile(path);
    if (bytes.size() != size) Bad(input, std::string(p.file) + " runs past the end of the file (truncated?)");
    data.push_back(std::move(bytes));
  }
  if (data[0].empty()) Bad(input, "no kernel");

  OutputSet out;
  for (size_t i = 0; i < data.size(); ++i) out.Add(folder + "/" + parts[i].file, data[i]);
  out.Commit();
  for (const OutputSet::Entry& e : out.entries()) std::printf("  %s: %zu bytes\n", e.path.c_str(), e.size);
  return kExitOk;
}

}  // namespace
}  // namespace kstools

int main(int argc, char** argv) { return kstools::RunTool("unpackbootimg.exe", stdout, argc, argv, kstools::Main); }
