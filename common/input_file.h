// Reading a run's inputs: only existing regular files. A FIFO, a device, a
// socket or a folder named as an input is refused with a message naming it,
// before anything waits on it or reads from it without end; the open itself
// never blocks. An input whose size the format fixes is read no further than
// that size and one byte more, which is enough to tell that it is too long.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace ksio {

// Opens `path` for reading ("rb"); nullptr with *error ("cannot open x: No
// such file or directory", "x is not a regular file") otherwise.
FILE* OpenInput(const std::string& path, std::string* error);

// True when `path` is an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// Reads the whole input, or its first `limit` bytes when `limit` is not 0
// (a fixed size plus one: data->size() then tells whether it was right).
// False with *error when it cannot be opened, is not a regular file, cannot
// be read or does not fit in memory.
bool ReadInput(const std::string& path, std::vector<unsigned char>* data, size_t limit, std::string* error);

}  // namespace ksio
