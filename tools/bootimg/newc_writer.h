// A cpio archive in the "newc" format (magic 070701) of a folder tree, the
// form Android ramdisks take. Entries are written in name order, each path
// relative to the folder without a leading "./"; owner and group are 0, times
// are 0 and inode numbers count up from 300000, so the same tree always
// gives the same archive bytes. Regular files, folders, symbolic links and
// device / fifo nodes are taken; anything else is an error, and so is an
// entry named like the archive's last entry, which would end it early.
#pragma once

#include <string>

namespace kstools {

std::string NewcArchiveOfTree(const std::string& root);

}  // namespace kstools
