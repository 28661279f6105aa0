// AES-256 as every part of this toolchain uses it: a 32-byte key, a 16-byte
// IV, and the two side by side where a key is handed over with its IV.
#pragma once

#include <cstddef>

constexpr size_t kAesKeySize = 32;
constexpr size_t kAesIvSize = 16;
constexpr size_t kAesKeyIvSize = kAesKeySize + kAesIvSize;  // key followed by IV
