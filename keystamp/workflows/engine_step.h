// The engine steps of the image and partition pages, and the check of their
// results.
#pragma once

#include <QString>

class Keystamp_RDN;
namespace wf {
class StepContext;
}

namespace wf {

// "<engine> --<word> --input <in> --qvluserkey <key> [--aeskey enable]
// --output <out>" as a tool step reading standard error, with the user key
// m_strUserKeyPath. The "CMD: " line gets `logSuffix` at its end. True on exit
// code 0; a failure is already reported with failTitle / failText.
bool RunEngine(Keystamp_RDN& w, StepContext& ctx, const QString& word, const QString& input,
               const QString& output, bool bAesKey, const QString& logSuffix,
               const QString& failTitle, const QString& failText);

// Logs a result file as a label line and then its path; a missing file gives
// the critical box failTitle / failText and false.
bool CheckResult(Keystamp_RDN& w, const QString& path, const QString& label,
                 const QString& failTitle, const QString& failText);

}  // namespace wf
