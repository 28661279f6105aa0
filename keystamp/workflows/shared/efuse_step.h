// The efuse step of the Bind page and of the whole-image encryption: the
// engine's --efsgen writes the protected efuse pattern of a key package.
#pragma once

#include <QString>

namespace wf {

class PageHost;

// Runs "--efsgen --qvluserkey <userKey> --output <outFile>" as a direct step;
// true when outFile is afterwards a regular file that this run wrote (a
// pattern an earlier run left under the name does not count).
bool BuildEfusePattern(PageHost& host, const QString& userKey, const QString& outFile);

}  // namespace wf
