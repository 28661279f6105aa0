// The engine's Base64 codec (standard alphabet, "=" padding, no line breaks)
// for the armoured blocks of its PEM key files.
#pragma once

#include <cstddef>

namespace base64 {

// Characters Encrypt writes for `len` bytes, without the terminating zero.
constexpr size_t encoded_length(size_t len) { return (len + 2) / 3 * 4; }
// Bytes Decrypt may write for `len` characters, without the terminating zero.
constexpr size_t decoded_capacity(size_t len) { return len / 4 * 3; }

// Encodes `len` bytes into `out` (encoded_length(len) + 1 bytes) followed by
// a zero byte. Returns the number of characters.
size_t Encrypt(const unsigned char* data, size_t len, char* out);

// Decodes `len` characters (a multiple of 4) into `out`
// (decoded_capacity(len) + 1 bytes) followed by a zero byte. Characters
// outside the alphabet count as 0. Returns the number of bytes, or -1 when
// `len` is no multiple of 4.
long Decrypt(const char* text, size_t len, unsigned char* out);

}  // namespace base64
