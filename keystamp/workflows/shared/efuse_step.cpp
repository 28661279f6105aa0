#include "efuse_step.h"

#include <sys/stat.h>

#include <QFile>

#include "page_host.h"
#include "tool_commands.h"
#include "window_text.h"

namespace wf {

namespace {

using ks::WindowText;

// What names a file: its device and inode (the entry itself, a link not
// followed), and whether it is a regular file.
struct FileIdentity {
  bool bPresent = false;
  bool bRegular = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& o) const {
    return bPresent == o.bPresent && device == o.device && inode == o.inode;
  }
};

FileIdentity IdentityOf(const QString& path) {
  FileIdentity id;
  struct stat st;
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return id;
  id.bPresent = true;
  id.bRegular = S_ISREG(st.st_mode);
  id.device = st.st_dev;
  id.inode = st.st_ino;
  return id;
}

}  // namespace

bool BuildEfusePattern(PageHost& host, const QString& userKey, const QString& outFile) {
  const ToolStep step = cmd::EfuseGenerate(host.Tools(), userKey, outFile);
  host.Log(step.logLine);
  // The pattern of an earlier run stays until this run's is complete: the
  // engine writes a temporary beside it and renames it into place only when
  // the whole pattern is written, so a failing run leaves the good pattern
  // of the folder. The one found afterwards must then be a new file, never
  // the earlier one left as it was.
  const FileIdentity before = IdentityOf(outFile);
  if (!host.RunDirect(step, WindowText::tr("gen efuse patten"),
                      WindowText::tr("Start gen efuse patten failed!"),
                      WindowText::tr("Build efuse patten")))
    return false;
  const FileIdentity after = IdentityOf(outFile);
  if (!after.bRegular || (before.bPresent && after == before)) {
    if (after.bPresent)
      host.LogRed(WindowText::tr("The efuse pattern %1 was not written by this run").arg(outFile));
    host.Critical(WindowText::tr("Build efuse patten"),
                  WindowText::tr("Failed! efuse SECURE_BOOT_SET file is not exist!"));
    return false;
  }
  host.Log(WindowText::tr("BuildEfuse:"));
  host.Log(outFile);
  return true;
}

}  // namespace wf
