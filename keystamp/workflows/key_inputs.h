// The input step of the Sign and Bind pages: unlike the other pages, the
// answer always replaces the member (Cancel empties it) and the chosen file's
// folder becomes the one entry of the file-dialog history, so the next file
// dialog of any page starts where the key files are.
#pragma once

#include <QString>

class Keystamp_RDN;

namespace keys {

// Asks for a file with caption and filter, starting in the first folder of
// the file-dialog history (or "./"), and stores the answer in member. False,
// after the critical box caption / "Do not use non-english file path!", when
// the path is not plain 7-bit ASCII: the slot then ends, its line edit
// unchanged.
bool ChooseKeyFile(Keystamp_RDN* window, QString& member, const QString& caption,
                   const QString& filter);

// The absolute folder of a chosen file.
QString FolderOf(const QString& path);

}  // namespace keys
