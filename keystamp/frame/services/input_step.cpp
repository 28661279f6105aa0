/*
 * Runs the input step of a page: the open-file dialog starts in the folder the dialog history
 * lists first, and its answer goes through InputRefusal, which tests the path's characters first
 * and the file it names second. A refused answer shows a critical box and leaves the caller's
 * member as it was. Cancel gives an empty answer, which skips both checks and empties the member.
 */
#include "input_step.h"

#include <QStringList>

#include "dialog_seams.h"
#include "path_helpers.h"
#include "window_text.h"

namespace steps {

using ks::WindowText;

QString DialogStartFolder() {
  const QStringList history = seams::FileDialogHistory();
  return history.isEmpty() ? QStringLiteral("./") : history.first();
}

bool ChooseInputFile(QWidget* parent, QString& member, const QString& caption,
                     const QString& filter, const QString& refuseTitle) {
  const QString answer = seams::GetOpenFileName(parent, caption, DialogStartFolder(), filter);
  // A refused path never gets into the member: what the page shows and what
  // it runs on stay the earlier choice.
  const QString refusal = answer.isEmpty() ? QString() : InputRefusal(answer);
  if (!refusal.isEmpty()) {
    seams::Critical(parent, refuseTitle, refusal);
    return false;
  }
  member = answer;
  return true;
}

QString InputRefusal(const QString& path) {
  if (!ks::IsEnglishPath(path)) return WindowText::tr("Do not use non-english file path!");
  return ChosenFileProblem(path);
}

QString ChosenFileProblem(const QString& path) {
  switch (ks::CheckInputFile(path)) {
    case ks::InputFileState::kReadable:
      return QString();
    case ks::InputFileState::kUnreadable:
      return WindowText::tr("Cannot read the file %1").arg(path);
    case ks::InputFileState::kMissing:
    case ks::InputFileState::kNotRegular:
      break;
  }
  // Missing and non-regular files share one text, which any value outside the listed cases also
  // reaches.
  return WindowText::tr("Not an existing regular file: %1").arg(path);
}

}  // namespace steps
