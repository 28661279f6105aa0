#include "cleanup_on_signal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ksclean {

namespace {

// Fixed slots: the handler must not walk a container that the interrupted
// code may be changing. A slot holds a heap copy of the path; it is cleared
// before the copy is freed, so the handler sees a whole path or none.
constexpr int kSlots = 256;
struct Slot {
  std::atomic<char*> path{nullptr};
  std::atomic<bool> folder{false};
};
Slot g_slots[kSlots];

const int kCleanedSignals[] = {SIGTERM, SIGINT, SIGHUP};

void RemoveFolder(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
        unsigned short reclen;
        std::memcpy(&reclen, buf + at + 16, sizeof reclen);
        const char* name = buf + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
        at += reclen;
      }
    }
    close(fd);
  }
  rmdir(path);
}

void CleanUp() {
  // Files first: some of them may lie in a registered folder.
  for (Slot& s : g_slots) {
    char* p = s.path.load();
    if (p && !s.folder.load()) unlink(p);
  }
  for (Slot& s : g_slots) {
    char* p = s.path.load();
    if (p && s.folder.load()) RemoveFolder(p);
  }
}

extern "C" void OnSignal(int sig) {
  CleanUp();
  // End the process by the same signal, with its default action.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action ends the process
}

void Register(const std::string& path, bool folder) {
  InstallSignalCleanup();
  char* copy = strdup(path.c_str());
  if (!copy) return;
  for (Slot& s : g_slots) {
    if (s.path.load() != nullptr) continue;
    s.folder.store(folder);  // before the path: the handler reads the path first
    s.path.store(copy);
    return;
  }
  free(copy);  // every slot taken: this one is only removed on the normal paths
}

void Unregister(const std::string& path) {
  for (Slot& s : g_slots) {
    char* p = s.path.load();
    if (p && path == p) {
      s.path.store(nullptr);
      free(p);
      return;
    }
  }
}

}  // namespace

void InstallSignalCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : kCleanedSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigfillset(&sa.sa_mask);  // no second signal while the first one cleans up
    sigaction(sig, &sa, nullptr);
  }
}

HoldSignals::HoldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanedSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

HoldSignals::~HoldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

void RegisterFile(const std::string& path) { Register(path, false); }
void UnregisterFile(const std::string& path) { Unregister(path); }
void RegisterFolder(const std::string& path) { Register(path, true); }
void UnregisterFolder(const std::string& path) { Unregister(path); }

}  // namespace ksclean
