/*
 * Asks for a key file through the dialog seams, records the chosen file's folder as the new dialog
 * history, then refuses a path that is not English.
 */
#include "key_inputs.h"

#include <QFileInfo>

#include "dialog_seams.h"
#include "keystamp_rdn.h"

namespace keys {

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool ChooseKeyFile(Keystamp_RDN* window, QString& member, const QString& caption,
                   const QString& filter) {
  const QStringList history = seams::FileDialogHistory();
  const QString start = history.isEmpty() ? QStringLiteral("./") : history.first();
  member = seams::GetOpenFileName(window, caption, start, filter);
  // A cancelled dialog names no folder; the history then stays as it was.
  if (!member.isEmpty()) seams::SetFileDialogHistory({FolderOf(member)});
  // The check runs after the history is updated, so a refused path still moves the next file
  // dialog to its folder.
  if (!Keystamp_RDN::IsEnglishPath(member)) {
    seams::Critical(window, caption, Keystamp_RDN::tr("Do not use non-english file path!"));
    return false;
  }
  return true;
}

}  // namespace keys
