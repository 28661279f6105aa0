// The engine's inputs: only existing regular files are opened or read (the
// shared helper input_file.h), so a FIFO or a device named as an input is
// refused at once instead of blocking the run or being read without end.
// Each refusal of a file that is there is printed on a "qvl log : " line
// that names it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace qvl {

// stat of an input: true for an existing regular file; false for a missing
// one, and for anything else at its name, which is said on a line.
bool input_stat(const std::string& path, struct stat* st);

// Opens an input for reading ("rb"); nullptr when it is not an existing
// regular file or cannot be opened (the reason printed when it exists).
FILE* open_input(const std::string& path);

// Reads the whole file; false when it cannot be opened or read. An input of
// a fixed size (`fixed_size` not 0) is read no further than that size and
// one byte, enough for the caller to see that it is too long.
bool read_whole_file(const std::string& path, std::vector<unsigned char>* data, size_t fixed_size = 0);

}  // namespace qvl
