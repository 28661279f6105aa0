// A private folder for a run's intermediate files: made exclusively
// (mkdtemp, 0700) under a name of its own beside a given path, and removed
// with every file in it when the object goes, on a failure, an exception
// unwinding or a signal (cleanup_on_signal.h). A folder it did not make is
// never used or removed.
#pragma once

#include <string>

namespace ksout {

class ScratchFolder {
 public:
  // "<beside>.<tag>.XXXXXX"; ok() is false when it could not be made.
  ScratchFolder(const std::string& beside, const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace ksout
