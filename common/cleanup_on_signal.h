// What a run leaves behind when it is ended by a signal: nothing. The
// temporaries of the output helper and the scratch folders of a run are
// registered here while they exist; on SIGTERM, SIGINT or SIGHUP the handler
// removes them and then lets the signal end the process as it would have
// (the parent sees a run killed by that signal, never a success). A signal
// the parent set to be ignored stays ignored. SIGXFSZ is ignored, so that a
// write past a file-size limit fails with EFBIG and the writer cleans up as
// after any failed write.
//
// Single-threaded programs; the handler only reads the registry and calls
// async-signal-safe functions (unlink, open, getdents64, unlinkat, rmdir).
#pragma once

#include <signal.h>

#include <string>

namespace ksclean {

// Installs the handlers once per process; later calls do nothing.
void InstallSignalCleanup();

// Holds back SIGTERM, SIGINT and SIGHUP while a file is made and registered,
// so that no signal ends the run between the two.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

// A temporary file to remove on a signal, until it is unregistered.
void RegisterFile(const std::string& path);
void UnregisterFile(const std::string& path);

// A scratch folder to remove with the files in it on a signal.
void RegisterFolder(const std::string& path);
void UnregisterFolder(const std::string& path);

}  // namespace ksclean
