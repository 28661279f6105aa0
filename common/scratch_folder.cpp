/*
 * The constructor makes a uniquely named folder with mkdtemp and registers it for removal on a
 * signal. The destructor empties it, removes it and unregisters it.
 */
#include "scratch_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "cleanup_on_signal.h"

namespace ksout {

ScratchFolder::ScratchFolder(const std::string& beside, const std::string& tag) {
  std::string tmpl = beside + "." + tag + ".XXXXXX";
  ksclean::InstallSignalCleanup();
  ksclean::HoldSignals held;  // made and registered as one step
  if (mkdtemp(&tmpl[0]) == nullptr) return;
  path_ = tmpl;
  ksclean::RegisterFolder(path_);
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  // Names are gathered first and unlinked after closedir, so removal never disturbs the readdir
  // walk. A subfolder cannot be unlinked, and then the rmdir fails.
  std::vector<std::string> names;
  if (DIR* d = opendir(path_.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  for (const std::string& name : names) unlink(file(name).c_str());
  rmdir(path_.c_str());
  ksclean::UnregisterFolder(path_);
}

}  // namespace ksout
