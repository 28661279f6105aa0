// The in-process Android boot-image writer: the version-0 layout with the
// command-line interface of the platform's own boot-image builder.
//
// The dm-verity pipeline calls it with the builder's argument vector:
//
//   std::string messages;
//   int result = MakeBootImage({mkbootimgPath, "--kernel", kernel, "--base", "0x0",
//                               "--kernel_offset", "0x1080000", "--ramdisk", ramdisk,
//                               "--second", dtb, "--output", bootImg}, &messages);
//
// and gets kBootImageOk with the complete file written, or another result
// with the error text on standard error (and in `messages`), the output as
// it was before and no partial file left behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum BootImageResult : int {
  kBootImageOk = 0,
  kBootImageFailed = 1,                 // missing or bad argument, a part unreadable, a failed write
  kBootImageUnsupportedPageSize = -1,   // "--pagesize" other than 2048 or 4096
};

// A part's size is stored in a 32-bit header field: a larger one is refused.
constexpr uint64_t kBootImageMaxPartSize = UINT32_MAX;

// argv[0] is the program name and is skipped; the rest are option and value
// pairs: --output/-o, --kernel, --ramdisk (a file or "NONE"), --second,
// --cmdline, --board, --base, --kernel_offset, --ramdisk_offset,
// --second_offset, --tags_offset (hexadecimal), --pagesize (2048 or 4096).
// Messages go to standard error.
int MakeBootImage(int argc, char** argv);

// The same with the argument vector as strings; every message is also
// appended to `messages` when it is given.
int MakeBootImage(const std::vector<std::string>& args, std::string* messages = nullptr);

// The whole file in a heap buffer, its size in *size; null when it cannot be
// opened, measured, allocated or read completely, or is larger than maxSize.
// An empty file gives a valid (one-byte) buffer and size 0.
std::unique_ptr<uint8_t[]> LoadWholeFile(const char* path, uint64_t* size,
                                         uint64_t maxSize = kBootImageMaxPartSize);

// Zeros after a part of itemSize bytes up to the next multiple of pageSize
// (a power of two not above 4096); 0, or -1 when they were not all written.
int WritePadding(FILE* file, uint32_t pageSize, uint64_t itemSize);
