/*
 * Checks, time-stamps and fills the 512-byte QVLC control block, always as raw bytes at the
 * struct's fixed offsets.
 */
#include "control_block.h"

#include <cstdio>
#include <cstring>
#include <ctime>

int qvl_ctrl_blk_check(const uint8_t* block) {
  if (!block) return kCtrlNoBlock;
  ControlBlock cb;
  // Copying into a local struct lets the packed fields be read whatever the alignment of block.
  std::memcpy(&cb, block, sizeof cb);
  if (std::memcmp(cb.magic, "QVLC", 4) != 0) return kCtrlBadMagic;
  if (std::memcmp(cb.magic2, "QVLC", 4) != 0) return kCtrlBadMagic2;
  // Only versions above 1 are refused, so version 0 passes.
  if (cb.version > kControlBlockVersion) return kCtrlBadVersion;
  if (cb.block_size != kControlBlockSize) return kCtrlBadSize;
  if (cb.block_size2 != cb.block_size) return kCtrlBadSize2;
  if (cb.payload_offset != kControlBlockSize) return kCtrlBadOffset;
  return 0;
}

int qvl_set_blk_time_stamp(int mode, uint8_t* block) {
  if (!block) return 1;
  size_t at;
  const char* tag;
  if (mode == 0) {
    at = offsetof(ControlBlock, aes_stamp);
    tag = "AES-CBC";
  } else if (mode == 1) {
    at = offsetof(ControlBlock, rsa_stamp);
    tag = "RSA-SIG";
  } else {
    return 2;
  }
  time_t now = time(nullptr);
  struct tm lt;
  if (!localtime_r(&now, &lt)) return 3;
  // Both stamps use a 27-byte buffer: the 7-letter tag, the 19 characters of date and time and the
  // terminator fill it exactly, so a year of more than four digits is truncated and returns 4.
  char stamp[sizeof(ControlBlock::aes_stamp)];
  int n = snprintf(stamp, sizeof stamp, "%s%04d/%02d/%02d %02d:%02d:%02d", tag, lt.tm_year + 1900, lt.tm_mon + 1,
                   lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  if (n < 0 || static_cast<size_t>(n) >= sizeof stamp) return 4;
  // The terminator is copied too; any bytes after it in the field keep their old values.
  std::memcpy(block + at, stamp, static_cast<size_t>(n) + 1);
  return 0;
}

void qvl_ctrl_blk_fill(ControlBlock* cb, uint32_t padded_length, const uint8_t key_iv[kAesKeyIvSize],
                       const uint8_t* image_info) {
  // Zeroing first leaves the digest, both stamps, rsa_random, the reserved areas and the tail
  // zero.
  std::memset(cb, 0, sizeof *cb);
  cb->block_size = kControlBlockSize;
  cb->encrypted = 1;
  cb->version = kControlBlockVersion;
  std::memcpy(cb->magic, "QVLC", 4);
  cb->payload_length = padded_length;
  cb->payload_offset = kControlBlockSize;
  cb->hashed_length = padded_length;
  cb->encrypted_length = padded_length;
  // key_iv holds the key first and the IV right behind it.
  std::memcpy(cb->aes_key, key_iv, kAesKeySize);
  std::memcpy(cb->iv, key_iv + kAesKeySize, kAesIvSize);
  cb->block_size2 = kControlBlockSize;
  std::memcpy(cb->magic2, "QVLC", 4);
  if (image_info) std::memcpy(cb->image_info, image_info, kImageInfoSize);
}
