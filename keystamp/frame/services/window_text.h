// The texts of the window's steps and pages translate in the window's
// context, "Keystamp_RDN", whichever unit shows them: the catalogue has one
// context for all of them.
#pragma once

#include <QCoreApplication>

namespace ks {

class WindowText {
  Q_DECLARE_TR_FUNCTIONS(Keystamp_RDN)
};

}  // namespace ks
