// sha: SHA-256 of the kernel, ramdisk and second stage of an Android boot
// image, as the device computes them.
#include <mbedtls/sha256.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "handlers.h"
#include "file_io.h"
#include "ks_formats/android_boot_header.h"
#include "le_bytes.h"
#include "log.h"
#include "output_files.h"
#include "result_codes.h"
#include "secure_kernel_image.h"

namespace {

using BootHeader = ksfmt::AndroidBootHeader;

// Hashes `size` bytes from the current position of `f`; false when the file
// ends first.
bool hash_part(FILE* f, uint32_t size, unsigned char digest[32]) {
  // One running SHA-256 (the 0 passed to starts selects SHA-256, not SHA-224), fed at most 64 KiB
  // per read; a size of 0 yields the digest of empty input.
  mbedtls_sha256_context sha;
  mbedtls_sha256_init(&sha);
  mbedtls_sha256_starts_ret(&sha, 0);
  unsigned char buf[65536];
  uint32_t left = size;
  while (left > 0) {
    size_t want = left < sizeof buf ? left : sizeof buf;
    if (std::fread(buf, 1, want, f) != want) {
      mbedtls_sha256_free(&sha);
      return false;
    }
    mbedtls_sha256_update_ret(&sha, buf, want);
    left -= static_cast<uint32_t>(want);
  }
  mbedtls_sha256_finish_ret(&sha, digest);
  mbedtls_sha256_free(&sha);
  return true;
}

}  // namespace

int qvl_sha(int argc, char** argv) {
  // The image path is argv[2] itself; no option parsing happens here.
  if (argc < 3 || !argv[2] || !*argv[2]) return kShaNoInput;
  // The marker is the input path plus ".sha": boot.img gives boot.img.sha.
  if (qvl::output_names_input({std::string(argv[2]) + ".sha"}, {argv[2]})) return kShaMarkerIsInput;
  FILE* in = qvl::open_input(argv[2]);
  if (!in) return kShaInputUnreadable;
  qvl::OutputFile marker;  // "<input>.sha", created empty
  if (!qvl::open_output(&marker, std::string(argv[2]) + ".sha", false)) {
    std::fclose(in);
    return kShaMarkerFailed;
  }

  unsigned char header[kBootHeaderPage] = {};
  size_t got = std::fread(header, 1, sizeof header, in);
  (void)got;  // a short image leaves the rest of the header zero
  const uint32_t sizes[3] = {qvl::get_le32(header + offsetof(BootHeader, kernel_size)),
                             qvl::get_le32(header + offsetof(BootHeader, ramdisk_size)),
                             qvl::get_le32(header + offsetof(BootHeader, second_size))};
  const uint32_t page = qvl::get_le32(header + offsetof(BootHeader, page_size));
  // A zero page size would divide by zero in the padding step below.
  if (page == 0) {
    qvl_log("page size 0 in the boot image header of %s\n", argv[2]);
    std::fclose(in);
    return kShaNoPageSize;
  }
  // The kernel starts right after the header page, whatever the header's page_size says.
  if (std::fseek(in, static_cast<long>(kBootHeaderPage), SEEK_SET) != 0) {
    std::fclose(in);
    return kShaInputUnreadable;
  }

  for (int part = 0; part < 3; ++part) {
    unsigned char digest[32];
    if (!hash_part(in, sizes[part], digest)) {
      qvl_log("part %d of %s (0x%x bytes) reaches past the end of the file\n", part, argv[2], sizes[part]);
      std::fclose(in);
      return kShaPartTooLong;
    }
    std::printf("\nqvl log : sha len=0x%x ...\n", sizes[part]);
    qvl_u8_printf(digest, sizeof digest);
    if (part < 2) {
      // Rounds a part up to whole pages: with page 2048 and a 5000-byte kernel, 5000 % 2048 = 904
      // and pad = 1144; a 4096-byte part gives (2048 - 0) % 2048 = 0. The third part needs no pad
      // since nothing is hashed after it.
      uint32_t pad = (page - sizes[part] % page) % page;
      if (pad != 0) {
        std::printf("qvl log : dummy read 0x%x\n", pad);
        std::fseek(in, static_cast<long>(pad), SEEK_CUR);
      }
    }
  }
  std::fclose(in);
  // The marker is kept only once all three parts have been hashed.
  return qvl::commit_output(&marker) ? 0 : kShaMarkerFailed;
}
