// The AVB script as the image and partition pages call it: the probe that
// tells whether the images of a folder carry AVB footers, and the re-signing
// of a folder with an AVB key after secured images replaced the plain ones.
#pragma once

#include <QString>

namespace wf {

class PageHost;
class StepSession;

// Result of the probe.
enum class AvbProbe {
  kFooters,    // exit code 0: the folder is to be re-signed after encryption
  kNoFooters,  // exit code 16: nothing to re-sign
  kFailed,     // anything else, already reported (box "before_sign img")
};

// Runs "<lua> <script> before_sign <mode> <folder>" as a tool step of the
// session reading
// standard error; mode is "img" (burning-image partition files) or "ota".
AvbProbe ProbeAvb(PageHost& host, StepSession& steps, const QString& mode, const QString& folder);

// Re-signs `folder` with `avbKey`: "<lua> <script> after_sign <mode> <folder>
// <key>" as a command step titled "build avb sign", run in the interpreter's
// bin folder. True on exit code 0; a failure is already reported.
bool ResignAvb(PageHost& host, StepSession& steps, const QString& mode, const QString& folder,
               const QString& avbKey);

}  // namespace wf
