/*
 * Asks the operator for a package and returns the file, its type read from the chosen filter, or a
 * refusal. The OTA filter is offered only while g_bJavaEnvOk holds.
 */
#include "package_question.h"

#include "input_step.h"
#include "java_env.h"
#include "page_host.h"
#include "window_text.h"

namespace wf {

PackageAnswer AskForPackage(PageHost& host) {
  using ks::WindowText;
  // The filters are read back to tell the type, in the language shown.
  const QString imageFilter = WindowText::tr("Quarvel burnning image (*.img)");
  const QString otaFilter = WindowText::tr("Quarvel OTA package (*.zip)");
  const QString caption = WindowText::tr("Input unencrypted package");
  const PackageChoice choice = host.AskPackage(
      caption, g_bJavaEnvOk ? imageFilter + QStringLiteral(";;") + otaFilter : imageFilter);
  PackageAnswer answer;
  answer.file = choice.file;
  if (answer.file.isEmpty()) return answer;
  const QString refusal = steps::InputRefusal(answer.file);
  if (!refusal.isEmpty()) {
    host.Critical(caption, refusal);
    answer.bRefused = true;
    return answer;
  }
  // This comparison works because the same translated strings build both the question and the
  // test. A filter that matches neither keeps type at -1.
  if (choice.filter == imageFilter)
    answer.type = kBurningImage;
  else if (choice.filter == otaFilter)
    answer.type = kOtaPackage;
  return answer;
}

}  // namespace wf
