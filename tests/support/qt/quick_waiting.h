// The waiting dialog of the keystamp tests: it looks at its runner every few
// milliseconds instead of once a second, so that a test's steps take as long
// as their tools and not a second more each. A test (or its fixture) holds
// one for its whole length; the program's own interval is never changed.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QStringList>

#include "qqvlwaiting.h"
#include "scoped_override.h"

namespace qtsupport {

inline constexpr int kQuickWaitingCheckMs = 5;

class QuickWaitingChecks : public testsupport::ScopedOverride<int> {
 public:
  QuickWaitingChecks() : ScopedOverride(g_nWaitingCheckIntervalMs, kQuickWaitingCheckMs) {}
};

// Records the title of every waiting dialog that is shown while it lives.
class ShownWaitingDialogs : public QObject {
 public:
  ShownWaitingDialogs() { qApp->installEventFilter(this); }
  ~ShownWaitingDialogs() override { qApp->removeEventFilter(this); }
  QStringList titles;

 protected:
  bool eventFilter(QObject* o, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<QQvlWaiting*>(o)) titles << dialog->windowTitle();
    return false;
  }
};

}  // namespace qtsupport
