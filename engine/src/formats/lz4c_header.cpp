/*
 * Wraps LZ4 HC data in the 128-byte LZ4C header and unwraps it. Compression reserves the header
 * room, compresses behind it, trims the output, and builds the header last, because its final
 * field is a SHA-256 over every byte before it. Decompression checks the header's sizes against
 * the buffer and LZ4's limits before allocating. It then requires the decoder to produce exactly
 * raw_size bytes.
 */
#include "lz4c_header.h"

#include <lz4.h>
#include <lz4hc.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int qvl_lz4c_compress(const uint8_t* raw, size_t raw_size, std::vector<uint8_t>* out) {
  if (raw_size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return kLz4cTooLarge;
  // A bound of 0 or less means LZ4 does not accept that input size.
  int bound = LZ4_compressBound(static_cast<int>(raw_size));
  if (bound <= 0) return kLz4cTooLarge;
  try {
    // Zero-filled to header plus bound, so the compressor writes straight after the 128 header
    // bytes. A failed allocation becomes kLz4cNoMemory.
    out->assign(kLz4cHeaderSize + static_cast<size_t>(bound), 0);
  } catch (const std::bad_alloc&) {
    return kLz4cNoMemory;
  }
  // An empty buffer may come without storage; the compressor reads from its
  // source pointer even for no bytes.
  static const uint8_t kNothing = 0;
  if (raw_size == 0) raw = &kNothing;
  int packed = LZ4_compress_HC(reinterpret_cast<const char*>(raw), reinterpret_cast<char*>(out->data()) + kLz4cHeaderSize,
                               static_cast<int>(raw_size), bound, kLz4cLevel);
  if (packed <= 0) {
    out->clear();
    return kLz4cCompressFailed;
  }
  // Trims the unused bound: 1000 raw bytes that pack to 300 leave a 428-byte output.
  out->resize(kLz4cHeaderSize + static_cast<size_t>(packed));

  Lz4cHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, kLz4cMagic, sizeof kLz4cMagic);
  h.header_size = kLz4cHeaderSize;
  h.raw_size = static_cast<uint32_t>(raw_size);
  h.compressed_size = static_cast<uint32_t>(packed);
  // The loader's digest routine works on whole AES blocks only; for other
  // sizes the field stays zero, as the devices expect.
  if (raw_size % 16 == 0) mbedtls_sha256_ret(raw, raw_size, h.raw_digest, 0);
  time_t now = time(nullptr);
  struct tm lt;
  if (localtime_r(&now, &lt)) {
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
             lt.tm_hour, lt.tm_min, lt.tm_sec);
    // The stamp is 16 characters, so copying 16 of the 17 bytes keeps the last byte at zero from
    // the memset. If localtime_r fails, the whole field stays zero.
    std::memcpy(h.time, stamp, sizeof h.time - 1);
  }
  for (uint8_t& b : h.random) b = static_cast<uint8_t>(rand() & 0xFF);  // not secret: a per-build nonce
  std::memcpy(h.magic2, kLz4cMagic, sizeof kLz4cMagic);
  // Covers bytes 0 to 95, including magic2 and the random bytes, so every other field must be set
  // before this call.
  mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(&h), offsetof(Lz4cHeader, header_digest),
                     h.header_digest, 0);
  std::memcpy(out->data(), &h, sizeof h);
  return 0;
}

int qvl_lz4c_decompress(const uint8_t* data, size_t size, std::vector<uint8_t>* raw) {
  if (!data || size < kLz4cHeaderSize) return kLz4cShort;
  Lz4cHeader h;
  std::memcpy(&h, data, sizeof h);
  if (std::memcmp(h.magic, kLz4cMagic, sizeof kLz4cMagic) != 0 || std::memcmp(h.magic2, kLz4cMagic, sizeof kLz4cMagic) != 0) return kLz4cBadMagic;
  if (h.header_size != kLz4cHeaderSize) return kLz4cBadHeaderSize;
  // size is at least 128 here, so size - 128 cannot wrap around.
  if (h.compressed_size > size - kLz4cHeaderSize || h.compressed_size > static_cast<uint32_t>(LZ4_MAX_INPUT_SIZE))
    return kLz4cShort;
  if (h.raw_size > static_cast<uint32_t>(LZ4_MAX_INPUT_SIZE)) return kLz4cTooLarge;
  try {
    raw->assign(h.raw_size, 0);
  } catch (const std::bad_alloc&) {
    return kLz4cNoMemory;
  }
  int got = LZ4_decompress_safe(reinterpret_cast<const char*>(data) + kLz4cHeaderSize,
                                reinterpret_cast<char*>(raw->data()), static_cast<int>(h.compressed_size),
                                static_cast<int>(h.raw_size));
  if (got < 0) {
    raw->clear();
    return kLz4cDecompressFailed;
  }
  // A shorter result means the stream ended before filling the size the header claims.
  if (static_cast<uint32_t>(got) != h.raw_size) {
    raw->clear();
    return kLz4cSizeMismatch;
  }
  return 0;
}
