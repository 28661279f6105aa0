// The waiting dialog of the keystamp tests: it looks at its runner every few
// milliseconds instead of once a second, so that a test's steps take as long
// as their tools and not a second more each. A test (or its fixture) holds
// one for its whole length; the program's own interval is never changed.
#pragma once

#include "qqvlwaiting.h"
#include "scoped_override.h"

namespace qtsupport {

inline constexpr int kQuickWaitingCheckMs = 5;

class QuickWaitingChecks : public testsupport::ScopedOverride<int> {
 public:
  QuickWaitingChecks() : ScopedOverride(g_nWaitingCheckIntervalMs, kQuickWaitingCheckMs) {}
};

}  // namespace qtsupport
