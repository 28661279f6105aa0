// The OneStepGenKey page: the one-step key batch in the bin folder builds a
// whole key set, with its key package and efuse pattern, in a new folder
// under key beside the program.
#pragma once

#include <QString>

namespace onestep {

// The folder the batch, its engine and the key folder are found in: the
// program's folder, unless a test put a folder of its own in g_strAppFolder
// (empty: the program's folder).
extern QString g_strAppFolder;
QString AppFolder();

}  // namespace onestep
