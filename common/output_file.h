// Output files written under a unique temporary name beside their target and
// renamed over it only when they are complete, so that a failed run (a full
// disk, a file-size limit, a refused input found late) never leaves a
// partial file and never loses the content the target had before.
//
//   ksout::OutputFile out;
//   if (!out.Open(path)) ...                   // out.error(), out.ErrorText()
//   fwrite(data, 1, size, out.file());
//   if (!out.Commit()) ...                     // the temporary is gone again
//
// The temporary "<target>.XXXXXX" is created with O_EXCL, so no file, link
// or other run's temporary of that name is ever opened; concurrent runs that
// write the same target each get their own. The rename replaces whatever
// sits at the target's name: a symbolic link there is replaced, not
// followed. A target that is a regular file passes its permission bits on
// to the new file; a new target gets 0666 less the umask. A target that is a
// folder, a device or another special file is refused at Open.
//
// A secret output (a private key, an AES key, a clear efuse pattern) is
// created 0600 and stays 0600, whatever the file it replaces allowed.
//
// While a temporary exists it is registered for the signal clean-up: on
// SIGTERM, SIGINT or SIGHUP every registered temporary (and scratch folder,
// scratch_folder.h) is removed before the process ends by that signal, and
// SIGXFSZ is ignored, so that a file-size limit shows as a failed write.
//
// The plain code of the engine, the converter, the boot-image writer and the
// bin-folder tools all write through it: no exceptions, no Qt.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace ksout {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) = delete;

  enum class Access { kPublic, kSecret };
  // Creates the temporary for `target`, opened for reading and writing.
  bool Open(const std::string& target, Access access = Access::kPublic);
  FILE* file() const { return file_; }
  // Writes all `size` bytes; false (with error()) when they were not.
  bool Write(const void* data, size_t size);

  // Flushes and closes the temporary, gives it its mode and renames it over
  // the target. On failure the temporary is removed and the target keeps
  // what it had.
  bool Commit();
  // Closes and removes the temporary (also done by the destructor).
  void Discard();

  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_; }
  // errno of the first failure (0 when there was none).
  int error() const { return error_; }
  // What failed, naming the target: "cannot write boot.img: File too large".
  std::string ErrorText() const;

 private:
  friend bool CommitAll(const std::vector<OutputFile*>& files);

  bool Fail(const char* what, int error);
  bool Finish();  // flush, mode and close: the temporary is ready to rename
  void Forget();  // committed: nothing left to remove

  std::string target_;
  std::string temp_;
  FILE* file_ = nullptr;
  bool set_mode_ = false;  // the target was a regular file, or a secret
  mode_t mode_ = 0;        // the bits the output gets
  std::string what_;        // the step that failed, for ErrorText
  int error_ = 0;
};

// Commits several outputs of one run so that their targets change together:
// all temporaries are completed before the first rename, and when a later
// rename fails the targets already renamed get their old content back (an
// existing target is swapped with its temporary, renameat2 RENAME_EXCHANGE,
// so the old file stays at hand until every rename is done). Catchable
// signals are held back while the renames run, and each folder that holds a
// target is locked (flock) for the renames, so that runs committing groups
// into the same folder at once leave the group of one run, whole. True when every target has
// its new content; otherwise every target is as it was (the file that
// failed tells why: its error() and ErrorText()) and no temporary is left.
// Only where the file system has no exchange does a target renamed before
// the failing one keep its new content. A crash between two renames (power
// loss, SIGKILL) cannot be undone by any order of renames.
bool CommitAll(const std::vector<OutputFile*>& files);

// An exclusive lock on the folder of `file` for the object's life, so that
// runs that read, change and write back the files of one folder take turns:
// each reads what the one before it wrote. It is the lock CommitAll takes
// around its renames; while this process holds it, CommitAll does not take
// it a second time. Where the folder cannot be locked the run goes on
// without.
class FolderLock {
 public:
  explicit FolderLock(const std::string& file);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace ksout
