#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cleanup_on_signal.h"

namespace ksout {

namespace {

// Six letters or digits; the name only has to be unguessable enough that
// nothing waits there already (O_EXCL refuses it when something does).
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static uint64_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                 (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
    for (unsigned char& b : bytes) {
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ull;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

// Holds back every catchable signal while a group of renames runs, so that
// an interrupt cannot end the run between two of them.
class SignalsHeld {
 public:
  explicit SignalsHeld(bool hold) : hold_(hold) {
    if (!hold_) return;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() {
    if (hold_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  bool hold_;
  sigset_t old_{};
};

bool Exchange(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive flock on every folder that holds one of the targets, taken in
// the order of their device and inode so that two groups sharing folders
// cannot wait for each other. Into a folder that cannot be opened for the
// lock (no read permission) the renames go without it: the lock orders the
// group commits of this helper, it guards nothing else.
// The folders (device, inode) this process holds a FolderLock on.
std::vector<std::pair<dev_t, ino_t>>& HeldFolders() {
  static std::vector<std::pair<dev_t, ino_t>> held;
  return held;
}

bool HeldByThisProcess(const std::pair<dev_t, ino_t>& folder) {
  const auto& held = HeldFolders();
  return std::find(held.begin(), held.end(), folder) != held.end();
}

class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<OutputFile*>& files) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders;
    for (const OutputFile* f : files) {
      const int fd = open(FolderOf(f->target()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      if (fstat(fd, &st) != 0) {
        close(fd);
        continue;
      }
      folders.push_back({{st.st_dev, st.st_ino}, fd});
    }
    std::sort(folders.begin(), folders.end());
    for (size_t i = 0; i < folders.size(); ++i) {
      if ((i > 0 && folders[i].first == folders[i - 1].first) || HeldByThisProcess(folders[i].first)) {
        close(folders[i].second);
        continue;
      }
      while (flock(folders[i].second, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(folders[i].second);
    }
  }
  ~FolderLocks() {
    for (int fd : fds_) close(fd);  // closing the descriptor ends its lock
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace

FolderLock::FolderLock(const std::string& file) {
  fd_ = open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0) return;
  if (fstat(fd_, &st) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  // A second lock of the same folder in this process would wait for the
  // first for ever: the first one covers both.
  if (!HeldByThisProcess({st.st_dev, st.st_ino})) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  HeldFolders().push_back({st.st_dev, st.st_ino});
}

FolderLock::~FolderLock() {
  if (fd_ < 0) return;
  struct stat st;
  if (fstat(fd_, &st) == 0) {
    auto& held = HeldFolders();
    auto it = std::find(held.begin(), held.end(), std::make_pair(st.st_dev, st.st_ino));
    if (it != held.end()) held.erase(it);
  }
  close(fd_);  // closing the descriptor ends its lock
}

OutputFile::~OutputFile() { Discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      file_(other.file_),
      set_mode_(other.set_mode_),
      mode_(other.mode_),
      what_(std::move(other.what_)),
      error_(other.error_) {
  other.file_ = nullptr;
  other.temp_.clear();  // the registration goes with the name
}

bool OutputFile::Fail(const char* what, int error) {
  if (error_ == 0) {
    what_ = what;
    error_ = error ? error : EIO;
  }
  Discard();
  return false;
}

std::string OutputFile::ErrorText() const {
  if (error_ == 0) return "";
  // A special file at the target's name is refused before anything is made.
  const char* detail = what_ == "cannot replace" && error_ == EINVAL ? "not a regular file" : strerror(error_);
  return what_ + " " + target_ + ": " + detail;
}

bool OutputFile::Open(const std::string& target, Access access) {
  Discard();
  target_ = target;
  what_.clear();
  error_ = 0;
  set_mode_ = access == Access::kSecret;
  mode_ = 0600;
  if (target.empty()) return Fail("cannot create", ENOENT);
  ksclean::InstallSignalCleanup();
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      // A secret never takes wider bits from the file it replaces.
      if (access == Access::kPublic) mode_ = st.st_mode & 0777;
      set_mode_ = true;
    } else if (S_ISDIR(st.st_mode)) {
      return Fail("cannot replace", EISDIR);
    } else if (!S_ISLNK(st.st_mode)) {
      return Fail("cannot replace", EINVAL);
    }
  } else if (errno != ENOENT) {
    return Fail("cannot create", errno);
  }
  // A new target gets what the umask leaves of 0666; a replaced one its old
  // bits, set at Finish (until then the temporary is the owner's alone).
  const mode_t create_mode = set_mode_ ? 0600 : 0666;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const std::string name = target + "." + RandomSuffix();
    ksclean::HoldSignals held;  // the temporary is made and registered as one step
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (fd < 0) {
      error = errno;
      continue;
    }
    file_ = fdopen(fd, "w+b");
    if (!file_) {
      error = errno;
      close(fd);
      unlink(name.c_str());
      break;
    }
    temp_ = name;
    ksclean::RegisterFile(temp_);
    return true;
  }
  return Fail("cannot create", error);
}

bool OutputFile::Write(const void* data, size_t size) {
  if (!file_) return Fail("cannot write", EBADF);
  errno = 0;
  if (size != 0 && fwrite(data, 1, size, file_) != size) return Fail("cannot write", errno);
  return true;
}

bool OutputFile::Finish() {
  if (!file_) return Fail("cannot write", EBADF);
  errno = 0;
  if (fflush(file_) != 0 || ferror(file_)) return Fail("cannot write", errno);
  if (set_mode_ && fchmod(fileno(file_), mode_) != 0) return Fail("cannot set the mode of", errno);
  FILE* f = file_;
  file_ = nullptr;
  if (fclose(f) != 0) return Fail("cannot write", errno);
  return true;
}

void OutputFile::Forget() {
  file_ = nullptr;
  if (!temp_.empty()) ksclean::UnregisterFile(temp_);
  temp_.clear();
}

void OutputFile::Discard() {
  if (file_) {
    fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    ksclean::UnregisterFile(temp_);
    temp_.clear();
  }
}

bool OutputFile::Commit() { return CommitAll({this}); }

bool CommitAll(const std::vector<OutputFile*>& files) {
  auto discard_all = [&files] {
    for (OutputFile* f : files) f->Discard();
  };
  for (OutputFile* f : files) {
    if (!f->Finish()) {
      discard_all();
      return false;
    }
  }
  // How a target that was already renamed gets its old content back.
  enum Undo { kSwapBack, kRemove, kCannot };
  std::vector<Undo> undo;
  SignalsHeld held(files.size() > 1);
  FolderLocks locks(files);
  for (size_t i = 0; i < files.size(); ++i) {
    OutputFile* f = files[i];
    const bool last = i + 1 == files.size();
    int error = 0;
    if (!last && Exchange(f->temp_, f->target_)) {
      // Swapped: the old file waits under the temporary's name until every
      // target has been renamed.
      struct stat old;
      if (lstat(f->temp_.c_str(), &old) == 0 && !S_ISDIR(old.st_mode)) {
        undo.push_back(kSwapBack);
        continue;
      }
      Exchange(f->temp_, f->target_);  // a folder appeared there: put it back
      error = EISDIR;
    } else {
      if (!last) error = errno;
      // No target to swap with, or a file system without the exchange.
      if (last || error == ENOENT || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        struct stat st;
        const bool existed = lstat(f->target_.c_str(), &st) == 0;
        if (rename(f->temp_.c_str(), f->target_.c_str()) == 0) {
          undo.push_back(existed ? kCannot : kRemove);
          continue;
        }
        error = errno;
      }
    }
    f->Fail("cannot replace", error);
    for (size_t j = i; j-- > 0;) {
      OutputFile* done = files[j];
      if (undo[j] == kSwapBack) {
        Exchange(done->temp_, done->target_);  // its temporary holds the new content again
      } else {
        if (undo[j] == kRemove) unlink(done->target_.c_str());
        done->Forget();
      }
    }
    discard_all();
    return false;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (undo[i] == kSwapBack) unlink(files[i]->temp_.c_str());  // the old content
    files[i]->Forget();
  }
  return true;
}

}  // namespace ksout
