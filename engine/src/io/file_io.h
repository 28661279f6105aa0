// Whole-file reads for the commands that work on an input in memory.
#pragma once

#include <string>
#include <vector>

namespace qvl {

// Reads the whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::vector<unsigned char>* data);

}  // namespace qvl
