/*
 * Size, hashing, AES and copy helpers over stdio streams and paths. The in-place operations start
 * at the stream's current position, read each piece, transform it and write it back at the same
 * offset. A PositionGuard returns the stream to where it started on every way out. Helpers that
 * change a named file copy its old content into an output file, add to it there and commit it, so
 * nothing is committed after a failed step.
 */
#include "file_helpers.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bulk_crypto.h"
#include "sha256_stream.h"
#include "file_io.h"
#include "output_files.h"
#include "same_file.h"

namespace {

constexpr size_t kCopyPiece = 1024;
constexpr size_t kAesPiece = 1024;
constexpr size_t kM3Chunk = 2048;
constexpr size_t kHashPiece = 64 * 1024;

// Restores a file position on every way out of an operation.
class PositionGuard {
 public:
  // When ftello fails the stored position is -1, and the destructor leaves the stream where it is.
  explicit PositionGuard(FILE* f) : f_(f), pos_(ftello(f)) {}
  ~PositionGuard() {
    if (pos_ >= 0) fseeko(f_, pos_, SEEK_SET);
  }
  off_t pos() const { return pos_; }

 private:
  FILE* f_;
  off_t pos_;
};

// Bytes from the current position to the end; -1 on error.
int64_t rest_of(FILE* f) {
  off_t pos = ftello(f);
  int64_t size = qvl_file_size(f);
  if (pos < 0 || size < 0) return -1;
  // A position beyond the end counts as nothing left rather than a negative size.
  return size > pos ? size - pos : 0;
}

// Reads `n` bytes at `at`, transforms them, writes them back at `at`.
template <typename Fn>
int rewrite_piece(FILE* f, off_t at, unsigned char* buf, size_t n, Fn transform) {
  // Seeking between the read and the write is the positioning C stdio requires when an update
  // stream switches direction, and it puts the result back over the bytes just read.
  if (fseeko(f, at, SEEK_SET) != 0) return kFileSeekFailed;
  if (fread(buf, 1, n, f) != n) return kFileReadFailed;
  if (transform(buf, n) != 0) return kFileCryptoFailed;
  if (fseeko(f, at, SEEK_SET) != 0) return kFileSeekFailed;
  if (fwrite(buf, 1, n, f) != n) return kFileWriteFailed;
  return 0;
}

int aes_chunks(FILE* f, const uint8_t key[kAesKeySize], int encrypt) {
  if (!f) return kFileNoFile;
  int64_t rest = rest_of(f);
  if (rest < 0) return kFileSeekFailed;
  // The whole rest is transformed without padding, so it must be whole 16-byte blocks.
  if (rest % 16 != 0) return kFileNotAligned;
  PositionGuard guard(f);
  // Each chunk stands alone: a new chain with a zero IV.
  const unsigned char zero_iv[kAesIvSize] = {};
  qvl::BulkAesCbc aes(key, zero_iv, encrypt != 0);
  unsigned char buf[kM3Chunk];
  int rc = aes.ok() ? 0 : kFileCryptoFailed;
  for (int64_t done = 0; rc == 0 && done < rest; done += kM3Chunk) {
    // A rest of 5000 bytes goes as 2048, 2048 and 904. The last piece is a multiple of 16 because
    // both the rest and the chunk size are.
    size_t n = static_cast<size_t>(rest - done < static_cast<int64_t>(kM3Chunk) ? rest - done : kM3Chunk);
    rc = rewrite_piece(f, guard.pos() + done, buf, n, [&](unsigned char* p, size_t len) {
      // Restarting with the zero IV before each chunk makes every 2048-byte chunk decrypt on its
      // own, independent of the chunks before it.
      return aes.restart(zero_iv) && aes.update(p, len) ? 0 : 1;
    });
  }
  // The buffer last held plaintext in one direction or the other, so it is wiped.
  mbedtls_platform_zeroize(buf, sizeof buf);
  if (rc == 0 && fflush(f) != 0) rc = kFileWriteFailed;
  return rc;
}

// Changes an existing file as an output: its content copied into a
// temporary, `more` adds to it there, and the result is renamed over it.
template <typename More>
int rewrite_through_output(const std::string& path, More more) {
  std::unique_ptr<FILE, int (*)(FILE*)> old(qvl::open_input(path), fclose);
  if (!old) return kFileOpenFailed;
  const int64_t size = qvl_file_size(old.get());
  if (size < 0) return kFileReadFailed;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, path, false)) return kFileOpenFailed;
  // An empty old file skips the copy, since qvl_file_copy treats a zero length as an error.
  int rc = size == 0 ? 0 : qvl_file_copy(old.get(), out.file(), static_cast<uint64_t>(size));
  if (rc == 0) rc = more(out.file());
  if (rc == 0 && !qvl::commit_output(&out)) rc = kFileWriteFailed;
  return rc;
}

}  // namespace

int64_t qvl_file_size(FILE* f) {
  struct stat st;
  // Flushing first makes bytes still buffered in the stream count in the size.
  if (!f || fflush(f) != 0 || fstat(fileno(f), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t qvl_path_size(const std::string& path) {
  struct stat st;
  if (!qvl::input_stat(path, &st)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool qvl_path_exists(const std::string& path) {
  struct stat st;
  return qvl::input_stat(path, &st);
}

int qvl_file_sha2(FILE* f, uint8_t digest[32], uint64_t length) {
  if (!f || !digest) return kFileNoFile;
  int64_t rest = rest_of(f);
  if (rest < 0) return kFileSeekFailed;
  // A length of 0, or one beyond what is left, hashes to the end. With 100 bytes left and length
  // 0, the length becomes 100 and is then refused as not a multiple of 16.
  if (length == 0 || length > static_cast<uint64_t>(rest)) length = static_cast<uint64_t>(rest);
  if (length % 16 != 0) return kFileNotAligned;
  PositionGuard guard(f);
  std::vector<unsigned char> buf(kHashPiece);
  kshash::Sha256Stream sha;
  int rc = sha.ok() ? 0 : kFileCryptoFailed;
  for (uint64_t done = 0; rc == 0 && done < length;) {
    size_t n = static_cast<size_t>(length - done < kHashPiece ? length - done : kHashPiece);
    if (fread(buf.data(), 1, n, f) != n) rc = kFileReadFailed;
    else if (!sha.Update(buf.data(), n)) rc = kFileCryptoFailed;
    done += n;
  }
  if (rc == 0 && !sha.Finish(digest)) rc = kFileCryptoFailed;
  return rc;
}

int qvl_file_sha2_rdn(const std::string& path, uint8_t digest[32]) {
  if (!qvl_path_exists(path)) return kFileNoFile;
  FILE* f = qvl::open_input(path);
  if (!f) return kFileOpenFailed;
  int rc = qvl_file_sha2(f, digest, 0);
  fclose(f);
  return rc;
}

int qvl_file_aes(FILE* f, uint64_t length, const uint8_t key_iv[kAesKeyIvSize], int encrypt) {
  if (!f || !key_iv) return kFileNoFile;
  // A zero length returns at once, before the position or alignment is looked at.
  if (length == 0) return 0;
  int64_t rest = rest_of(f);
  if (rest < 0) return kFileSeekFailed;
  if (length > static_cast<uint64_t>(rest)) return kFileShort;
  if (length % 16 != 0) return kFileNotAligned;
  PositionGuard guard(f);
  // key_iv holds the key followed by the IV. One CBC chain runs over the whole length, with the
  // object carrying it from piece to piece.
  qvl::BulkAesCbc aes(key_iv, key_iv + kAesKeySize, encrypt != 0);
  int rc = aes.ok() ? 0 : kFileCryptoFailed;
  unsigned char buf[kAesPiece];
  for (uint64_t done = 0; rc == 0 && done < length; done += kAesPiece) {
    size_t n = static_cast<size_t>(length - done < kAesPiece ? length - done : kAesPiece);
    rc = rewrite_piece(f, guard.pos() + static_cast<off_t>(done), buf, n,
                       [&](unsigned char* p, size_t len) { return aes.update(p, len) ? 0 : 1; });
  }
  mbedtls_platform_zeroize(buf, sizeof buf);
  if (rc == 0 && fflush(f) != 0) rc = kFileWriteFailed;
  return rc;
}

// The length is ignored: the chunked mode always covers everything from the current position to
// the end of the file.
int qvl_file_aes_m3(FILE* f, uint64_t /*length*/, const uint8_t key_iv[kAesKeyIvSize], int encrypt) {
  if (!key_iv) return kFileNoFile;
  return aes_chunks(f, key_iv, encrypt);
}

int qvl_file_aes_m4(FILE* f, uint64_t length, uint8_t key_iv[kAesKeyIvSize], int encrypt) {
  if (!f || !key_iv) return kFileNoFile;
  uint8_t derived[32];
  // The SHA-256 of the first 16 bytes of key_iv replaces its first 32 bytes, so the caller's
  // buffer is changed, and that digest is the key the chunked mode uses.
  if (mbedtls_sha256_ret(key_iv, 16, derived, 0) != 0) return kFileCryptoFailed;
  std::memcpy(key_iv, derived, sizeof derived);
  mbedtls_platform_zeroize(derived, sizeof derived);
  return qvl_file_aes_m3(f, length, key_iv, encrypt);
}

int qvl_file_copy(FILE* src, FILE* dst, uint64_t n) {
  if (!src || !dst) return kFileNoFile;
  // A zero count is an error, which is why callers check for empty files before copying.
  if (n == 0) return kFileZeroLength;
  int64_t rest = rest_of(src);
  if (rest < 0) return kFileSeekFailed;
  if (n > static_cast<uint64_t>(rest)) return kFileShort;
  unsigned char buf[kCopyPiece];
  for (uint64_t done = 0; done < n;) {
    size_t want = static_cast<size_t>(n - done < kCopyPiece ? n - done : kCopyPiece);
    size_t got = fread(buf, 1, want, src);
    // A got of 0 ends the loop at end of file or on a read error. ferror below tells the two
    // apart, and a short end still returns 0.
    if (got == 0) break;  // the source shrank under us: keep what was copied
    if (fwrite(buf, 1, got, dst) != got) return kFileWriteFailed;
    done += got;
  }
  if (ferror(src)) return kFileReadFailed;
  return fflush(dst) == 0 ? 0 : kFileWriteFailed;
}

int qvl_file_append(const std::string& src, const std::string& dst) {
  // Both must exist: the destination is rewritten with the source appended, never created.
  if (!qvl_path_exists(src) || !qvl_path_exists(dst)) return kFileNoFile;
  return rewrite_through_output(dst, [&src](FILE* out) -> int {
    std::unique_ptr<FILE, int (*)(FILE*)> in(qvl::open_input(src), fclose);
    if (!in) return kFileOpenFailed;
    const int64_t size = qvl_file_size(in.get());
    return size < 0 ? kFileReadFailed : qvl_file_copy(in.get(), out, static_cast<uint64_t>(size));
  });
}

int qvl_file_pad(FILE* f, uint64_t n, uint8_t fill) {
  if (!f) return kFileNoFile;
  if (fseeko(f, 0, SEEK_END) != 0) return kFileSeekFailed;
  unsigned char buf[kCopyPiece];
  std::memset(buf, fill, sizeof buf);
  for (uint64_t done = 0; done < n;) {
    size_t k = static_cast<size_t>(n - done < kCopyPiece ? n - done : kCopyPiece);
    if (fwrite(buf, 1, k, f) != k) return kFileWriteFailed;
    done += k;
  }
  return fflush(f) == 0 ? 0 : kFileWriteFailed;
}

int qvl_file_boom(const std::string& path, uint64_t size, uint8_t fill) {
  int64_t have = qvl_path_size(path);
  if (have < 0) return kFileNoFile;
  // With 1000 bytes and size 4096 the file gets 3096 fill bytes. A file already larger is refused,
  // and one of exactly that size is left alone.
  if (static_cast<uint64_t>(have) > size) return kFileTooLarge;
  if (static_cast<uint64_t>(have) == size) return 0;
  return rewrite_through_output(
      path, [&](FILE* out) { return qvl_file_pad(out, size - static_cast<uint64_t>(have), fill); });
}

int qvl_file_duplicate(const std::string& src, const std::string& dst, uint64_t* size) {
  int64_t have = qvl_path_size(src);
  if (have < 0) return kFileNoFile;
  // The size is reported before the same-file check, so it is set even when nothing is copied.
  if (size) *size = static_cast<uint64_t>(have);
  if (ksio::SameFile(src, dst)) return 0;  // already its own copy; truncating would lose it
  std::unique_ptr<FILE, int (*)(FILE*)> in(qvl::open_input(src), fclose);
  if (!in) return kFileOpenFailed;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, dst, false)) return kFileOpenFailed;
  int rc = have == 0 ? 0 : qvl_file_copy(in.get(), out.file(), static_cast<uint64_t>(have));
  if (rc == 0 && !qvl::commit_output(&out)) rc = kFileWriteFailed;
  return rc;
}
