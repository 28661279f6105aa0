// The engine steps of the image and partition pages, and the check of their
// results.
#pragma once

#include <QString>

namespace wf {

class PageHost;

// "<engine> --<word> --input <in> --qvluserkey <userKey> [--aeskey enable]
// --output <out>" as a tool step reading standard error. The "CMD: " line
// gets `logSuffix` at its end. True on exit code 0; a failure is already
// reported with failTitle / failText.
bool RunEngine(PageHost& host, const QString& userKey, const QString& word, const QString& input,
               const QString& output, bool bAesKey, const QString& logSuffix,
               const QString& failTitle, const QString& failText);

// Logs a result file as a label line and then its path; a missing file gives
// the critical box failTitle / failText and false.
bool CheckResult(PageHost& host, const QString& path, const QString& label,
                 const QString& failTitle, const QString& failText);

}  // namespace wf
