// The input step of the Sign and Bind pages: the input step of every page,
// and then the chosen file's folder becomes the one entry of the file-dialog
// history, so the next file dialog of any page starts where the key files
// are.
#pragma once

#include <QString>

namespace wf {
class PageHost;
}

namespace keys {

// Asks for a file with caption and filter through the host's input step
// (refusals titled caption) and stores the answer in member, also an empty
// one. False when the answer was refused: member keeps its earlier value and
// the slot ends, its line edit unchanged.
bool ChooseKeyFile(wf::PageHost& host, QString& member, const QString& caption,
                   const QString& filter);

// The absolute folder of a chosen file.
QString FolderOf(const QString& path);

}  // namespace keys
