// The engine steps of the image and partition pages, and the checks of the
// files a step should have written.
#pragma once

#include <QString>

namespace wf {

class PageHost;
class StepSession;

// "<engine> --<word> --input <in> --qvluserkey <userKey> [--aeskey enable]
// --output <out>" as a tool step of the session reading standard error. The
// "CMD: " line gets `logSuffix` at its end. True on exit code 0; a failure
// is already reported with failTitle / failText.
bool RunEngine(PageHost& host, StepSession& steps, const QString& userKey, const QString& word,
               const QString& input, const QString& output, bool bAesKey, const QString& logSuffix,
               const QString& failTitle, const QString& failText);

// Logs a result file as a label line and then its path; a missing file gives
// the critical box failTitle / failText and false.
bool CheckResult(PageHost& host, const QString& path, const QString& label,
                 const QString& failTitle, const QString& failText);

// A file a key step reports: it must be a regular file that is not empty
// (a full disk leaves a created file empty, or none at all). Otherwise
// "Not written: <path>" in red, the critical box title / text, and false.
bool RequireWritten(PageHost& host, const QString& path, const QString& title, const QString& text);

}  // namespace wf
