#include "key_inputs.h"

#include <QFileInfo>

#include "page_host.h"

namespace keys {

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool ChooseKeyFile(wf::PageHost& host, QString& member, const QString& caption,
                   const QString& filter) {
  QString answer;
  if (!host.ChooseFile(answer, caption, filter, caption)) return false;
  member = answer;
  // A cancelled dialog names no folder; the history then stays as it was.
  if (!member.isEmpty()) host.SetDialogFolder(FolderOf(member));
  return true;
}

}  // namespace keys
