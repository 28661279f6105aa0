// Thread creation refused on request, as the kernel refuses it at a process's
// thread or memory limit: this test program's own pthread_create stands in
// front of the C library's and answers EAGAIN for the next threads that Qt
// Core asks for (QThread::start) while a ScopedThreadRefusal is armed. Include
// it in exactly one source file of a test program.
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace threadrefusal {

inline std::atomic<int>& PendingRefusals() {
  static std::atomic<int> pending{0};
  return pending;
}
inline std::atomic<int>& RefusedCount() {
  static std::atomic<int> refused{0};
  return refused;
}

// A thread whose body lies in Qt Core: a QThread.
inline bool StartedByQtCore(void* (*body)(void*)) {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(body), &info) || !info.dli_fname) return false;
  return std::strstr(info.dli_fname, "libQt5Core") != nullptr;
}

// Refuses the next `count` QThread starts while it lives.
class ScopedThreadRefusal {
 public:
  explicit ScopedThreadRefusal(int count = 1) {
    RefusedCount() = 0;
    PendingRefusals() = count;
  }
  ~ScopedThreadRefusal() { PendingRefusals() = 0; }
  // How many starts were refused so far.
  int Refused() const { return RefusedCount(); }
};

}  // namespace threadrefusal

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*body)(void*), void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (threadrefusal::PendingRefusals() > 0 && threadrefusal::StartedByQtCore(body)) {
    std::atomic<int>& pending = threadrefusal::PendingRefusals();
    int n = pending.load();
    while (n > 0 && !pending.compare_exchange_weak(n, n - 1)) {
    }
    if (n > 0) {
      ++threadrefusal::RefusedCount();
      return EAGAIN;
    }
  }
  return real(thread, attr, body, arg);
}
