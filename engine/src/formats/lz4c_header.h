// The 128-byte "LZ4C" header in front of LZ4 high-compression data inside
// engine outputs (payloads, BL3x packages, the USB BL2 of a bootloader).
// All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "result_codes.h"

constexpr size_t kLz4cHeaderSize = 128;
constexpr int kLz4cLevel = 12;  // LZ4 HC level the device's loader was tuned for

constexpr char kLz4cMagic[4] = {'L', 'Z', '4', 'C'};  // at both ends of the header

#pragma pack(push, 1)
struct Lz4cHeader {
  char magic[4];               // 0: "LZ4C"
  uint16_t zero4;              // 4
  uint16_t header_size;        // 6: 128
  uint32_t raw_size;           // 8: size of the uncompressed data
  uint32_t compressed_size;    // 12: size of the LZ4 data that follows
  uint8_t raw_digest[32];      // 16: SHA-256 of the raw data; zero when its size is not a multiple of 16
  char time[17];               // 48: "%04d%02d%02d%02d:%02d:%02d"
  uint8_t zero65[15];          // 65
  uint8_t random[11];          // 80
  uint8_t zero91;              // 91
  char magic2[4];              // 92: "LZ4C"
  uint8_t header_digest[32];   // 96: SHA-256 of bytes 0 to 95
};
#pragma pack(pop)

static_assert(sizeof(Lz4cHeader) == kLz4cHeaderSize, "Lz4cHeader is 128 bytes");
static_assert(offsetof(Lz4cHeader, raw_digest) == 16, "raw digest at 16");
static_assert(offsetof(Lz4cHeader, time) == 48, "time at 48");
static_assert(offsetof(Lz4cHeader, random) == 80, "random bytes at 80");
static_assert(offsetof(Lz4cHeader, magic2) == 92, "second magic at 92");
static_assert(offsetof(Lz4cHeader, header_digest) == 96, "header digest at 96");

// Builds `out` = Lz4cHeader + LZ4 HC (level 12) data of `raw`, unpadded.
// The output buffer is LZ4_compressBound of the input, so incompressible data
// fits; a compressor result of 0 is a failure. 0 or a code above.
int qvl_lz4c_compress(const uint8_t* raw, size_t raw_size, std::vector<uint8_t>* out);

// Reads an Lz4cHeader and its data from `data` (trailing padding allowed):
// checks both magics and the header size, that the compressed size lies
// inside `size`, and that LZ4_decompress_safe yields exactly the raw size.
int qvl_lz4c_decompress(const uint8_t* data, size_t size, std::vector<uint8_t>* raw);
