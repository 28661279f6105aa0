// File operations shared by every engine command that encrypts or signs:
// copy a span, append, pad, grow, duplicate, hash a span and encrypt a span
// in place with AES-256-CBC. Operations given an open file work from its
// current position ("the rest" is from there to the end). They print
// nothing; each failing check returns its own non-zero code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "aes_sizes.h"
#include "result_codes.h"

// SHA-256 of the next `length` bytes (0: the rest). The span must be a
// multiple of 16 bytes. The file position is restored afterwards.
int qvl_file_sha2(FILE* f, uint8_t digest[32], uint64_t length);
// SHA-256 of a whole file through qvl_file_sha2 (size a multiple of 16).
int qvl_file_sha2_rdn(const std::string& path, uint8_t digest[32]);

// AES-256-CBC in place over the next `length` bytes, as one chain (the IV
// is chained across the 1 KiB pieces). `length` must be a multiple of 16 and
// lie inside the rest; 0 does nothing. `encrypt` non-zero encrypts. The
// caller's IV is not changed; the file position is restored afterwards.
int qvl_file_aes(FILE* f, uint64_t length, const uint8_t key_iv[kAesKeyIvSize], int encrypt);
// The co-processor mode: the rest of the file (a multiple of 16 bytes) in
// independent 2048-byte chunks, each with the key and a zero IV; the given
// IV and `length` are not used. The position is restored afterwards.
int qvl_file_aes_m3(FILE* f, uint64_t length, const uint8_t key_iv[kAesKeyIvSize], int encrypt);
// As m3 after replacing the first 32 bytes of `key_iv` (the key) with the
// SHA-256 of its first 16 bytes; the caller sees the derived key.
int qvl_file_aes_m4(FILE* f, uint64_t length, uint8_t key_iv[kAesKeyIvSize], int encrypt);

// Copies `n` bytes from the source position to the destination position.
// n = 0 fails; fewer than n bytes in the source rest fails.
int qvl_file_copy(FILE* src, FILE* dst, uint64_t n);
// Appends the whole (non-empty) source file to the end of the destination.
int qvl_file_append(const std::string& src, const std::string& dst);
// Appends `n` bytes of `fill` at the end of the file.
int qvl_file_pad(FILE* f, uint64_t n, uint8_t fill);
// Grows an existing file to exactly `size` bytes with `fill`; a larger file
// fails, an equal one is left alone.
int qvl_file_boom(const std::string& path, uint64_t size, uint8_t fill);
// Copies the whole source to the destination (created or truncated) and
// reports the source size through `size` when it is not null.
int qvl_file_duplicate(const std::string& src, const std::string& dst, uint64_t* size);

// Size of an open file / of a path; -1 when it cannot be had. A path is
// there for the commands (and has a size) only as a regular file: anything
// else at its name is refused with a message naming it (file_io.h).
int64_t qvl_file_size(FILE* f);
int64_t qvl_path_size(const std::string& path);
bool qvl_path_exists(const std::string& path);
