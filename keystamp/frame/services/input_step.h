// The input step of every page: a file dialog in the last used folder, and
// the refusal of a path that cannot be an input.
#pragma once

#include <QString>

class QWidget;

namespace steps {

// File dialog over `parent` in the first folder of the dialog history (else
// "./"); an accepted answer is stored in member (Cancel empties it). False
// when the answer is refused (after a box titled refuseTitle with
// InputRefusal's text): member keeps its earlier value and the slot ends.
bool ChooseInputFile(QWidget* parent, QString& member, const QString& caption,
                     const QString& filter, const QString& refuseTitle);

// Why a chosen path cannot be an input, as the box says it; empty when it
// can. Only plain 7-bit ASCII paths of existing regular files that can be
// read are inputs.
QString InputRefusal(const QString& path);

// The file part of InputRefusal: what is wrong with the file `path` names
// now, naming it; empty when it is a regular file that can be read.
QString ChosenFileProblem(const QString& path);

// The folder a file dialog starts in: the first of the dialog history, else
// "./".
QString DialogStartFolder();

}  // namespace steps
