// The OneStepGenKey page: the one-step key batch in the bin folder builds a
// whole key set, with its key package and efuse pattern, in a new folder
// under key beside the program.
#pragma once

#include <QString>
#include <QStringList>

namespace onestep {

// The folder the batch, its engine and the key folder are found in: the
// program's folder, unless a test put a folder of its own in g_strAppFolder
// (empty: the program's folder).
extern QString g_strAppFolder;
QString AppFolder();

// How the batch runs: the batch itself when it is executable, else the POSIX
// shell with the batch as its script; the key folder, the key length and the
// engine file name follow as arguments of their own. Nothing is interpreted
// by a shell but the batch's own text.
void BatchCommand(const QString& batch, const QString& keyFolder, const QString& keyLen,
                  QString* program, QStringList* args);

}  // namespace onestep
