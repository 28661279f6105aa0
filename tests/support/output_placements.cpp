/*
 * Runs a writer against five prepared states of its output name, each in a fresh TempDir, and
 * collects one line per fault. For each placement it writes the victim, lets the placement put
 * something at the output name, records the folder listing, calls the writer, and then checks the
 * output's type, mode and content, the victim and the listing. The umask stays 022 for the whole
 * loop and is restored at the end.
 */
#include "output_placements.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "run_program.h"

namespace testsupport {

namespace {

// Gives the mode with a leading 0, so 0604 reads "0604", as the placements spell their modes.
std::string Octal(mode_t mode) {
  char text[16];
  snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
  return text;
}

}  // namespace

std::string CheckOutputPlacements(const std::function<bool(const std::string& out)>& write,
                                  const std::string& expected) {
  struct Placement {
    const char* what;
    void (*place)(const std::string& out, const std::string& victim);
    mode_t mode;
  };
  // Only the existing 0604 file keeps a mode other than 0644; every other output is new, and 0666
  // less the umask 022 gives 0644.
  const Placement placements[] = {
      {"nothing", [](const std::string&, const std::string&) {}, 0644},
      {"a longer file of mode 0604",
       [](const std::string& out, const std::string&) {
         WriteFile(out, std::string(50000, 'x'));
         chmod(out.c_str(), 0604);
       },
       0604},
      {"a link to another file",
       [](const std::string& out, const std::string& victim) { (void)!symlink(victim.c_str(), out.c_str()); },
       0644},
      {"a dangling link",
       [](const std::string& out, const std::string&) { (void)!symlink("/nonexistent/file", out.c_str()); },
       0644},
      {"a link at the name <output>.tmp",
       [](const std::string& out, const std::string& victim) {
         (void)!symlink(victim.c_str(), (out + ".tmp").c_str());
       },
       0644},
  };
  const std::string kVictim = "someone else's file";
  const mode_t old_umask = umask(022);
  std::string faults;
  for (const Placement& p : placements) {
    auto fault = [&faults, &p](const std::string& what) { faults += std::string(p.what) + ": " + what + "\n"; };
    TempDir d;
    const std::string out = d.file("output"), victim = d.file("victim");
    WriteFile(victim, kVictim);
    p.place(out, victim);
    std::vector<std::string> names = ListFolder(d.path());
    // The listing expected afterwards is the one before plus "output"; a link already standing at
    // that name is listed once, not twice.
    if (std::find(names.begin(), names.end(), "output") == names.end()) names.push_back("output");
    std::sort(names.begin(), names.end());
    if (!write(out)) {
      fault("the writer failed");
      continue;
    }
    struct stat st;
    // lstat, not stat, so a link left at the name is a fault instead of being followed to the
    // victim.
    if (lstat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) fault("the output is not a regular file");
    else if ((st.st_mode & 07777) != p.mode) fault("the output has mode " + Octal(st.st_mode & 07777));
    if (FileExists(out) && ReadFile(out) != expected) fault("the output is not what was written");
    if (ReadFile(victim) != kVictim) fault("the file a link pointed at was written");
    if (ListFolder(d.path()) != names) fault("the folder holds other files than before and the output");
  }
  umask(old_umask);
  return faults;
}

}  // namespace testsupport
