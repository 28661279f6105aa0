// The one way a test replaces something the program reads from one place (the
// dialog seams, the meminfo file, the program's folder, a step's limit, the
// Java state found at start-up): a guard that puts the test's value there for
// its own lifetime and puts the previous value back when it goes, also when
// the test fails half way.
#pragma once

#include <utility>

namespace testsupport {

template <typename T>
class ScopedOverride {
 public:
  template <typename U>
  ScopedOverride(T& slot, U&& value) : slot_(slot), saved_(std::move(slot)) {
    slot_ = std::forward<U>(value);
  }
  ~ScopedOverride() { slot_ = std::move(saved_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  T& slot_;
  T saved_;
};

template <typename T, typename U>
ScopedOverride(T&, U&&) -> ScopedOverride<T>;

}  // namespace testsupport
