/*
 * Builds a version-0 Android boot image in process from options given like a command line.
 * ParseOptions fills Options, FillHeader turns them into addresses, board name, command line and
 * magic, and LoadParts reads kernel, ramdisk and second stage into memory and stores their sizes.
 * StoreImageId then hashes parts and size fields into the id, and WriteOutput writes the header
 * and every present part, each padded to the page size, through an OutputFile committed only after
 * every write succeeded. Sizes must be in the header before hashing because the id covers them.
 * Messages go to standard error and, when a sink string is given, to it as well.
 */
#include "make_boot_image.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ks_formats/android_boot_header.h"
#include "ks_formats/le_bytes.h"
#include "output_file.h"

namespace {

// Sends each formatted message to standard error and, when the sink pointer is not null, appends
// the same text to it.
class Messages {
 public:
  explicit Messages(std::string* sink) : sink_(sink) {}
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf only measures and consumes its va_list, so a copy is taken for the
    // second, real formatting pass.
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // std::string keeps room for a terminator after size(), so a 10-character message gets a
    // 10-byte string and an 11-byte buffer for vsnprintf.
    if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    fputs(text.c_str(), stderr);
    if (sink_) sink_->append(text);
  }

 private:
  std::string* sink_;
};

// Output, kernel and ramdisk stay null until given, and FillHeader refuses each one while it is
// null. Without address options the kernel address is 0x10000000 + 0x8000 = 0x10008000.
struct Options {
  const char* output = nullptr;
  const char* kernel = nullptr;
  const char* ramdisk = nullptr;
  const char* second = nullptr;
  const char* cmdline = "";
  const char* board = "";
  uint32_t base = 0x10000000;
  uint32_t kernelOffset = 0x00008000;
  uint32_t ramdiskOffset = 0x01000000;
  uint32_t secondOffset = 0x00f00000;
  uint32_t tagsOffset = 0x00000100;
  uint32_t pageSize = 2048;
};

// strtoul in base 16 accepts an optional 0x prefix; text that is not a number gives 0, and the
// unsigned long result is cut to 32 bits.
uint32_t Hex(const char* value) { return static_cast<uint32_t>(strtoul(value, nullptr, 16)); }

int ParseOptions(int argc, const char* const* argv, Options* o, Messages& messages) {
  // Options come in pairs after argv[0]. A trailing option without a value, or any unknown option,
  // fails with no message, and a repeated option replaces its earlier value.
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return kBootImageFailed;
    const char* opt = argv[i];
    const char* val = argv[i + 1];
    auto is = [opt](const char* name) { return strcmp(opt, name) == 0; };
    if (is("--output") || is("-o")) {
      o->output = val;
    } else if (is("--kernel")) {
      o->kernel = val;
    } else if (is("--ramdisk")) {
      o->ramdisk = val;
    } else if (is("--second")) {
      o->second = val;
    } else if (is("--cmdline")) {
      o->cmdline = val;
    } else if (is("--board")) {
      o->board = val;
    } else if (is("--base")) {
      o->base = Hex(val);
    } else if (is("--kernel_offset")) {
      o->kernelOffset = Hex(val);
    } else if (is("--ramdisk_offset")) {
      o->ramdiskOffset = Hex(val);
    } else if (is("--second_offset")) {
      o->secondOffset = Hex(val);
    } else if (is("--tags_offset")) {
      o->tagsOffset = Hex(val);
    } else if (is("--pagesize")) {
      // Checked as soon as it is read, so a later unknown option is never reached. Only 2048 and
      // 4096 pass, and WritePadding's mask needs a power of two.
      const unsigned long pageSize = strtoul(val, nullptr, 10);
      if (pageSize != 2048 && pageSize != 4096) {
        messages.Print("error: unsupported page size %d\n", static_cast<int>(pageSize));
        return kBootImageUnsupportedPageSize;
      }
      o->pageSize = static_cast<uint32_t>(pageSize);
    } else {
      return kBootImageFailed;
    }
  }
  return kBootImageOk;
}

// One part of the image; `present` is false for "NONE" or a missing second stage.
struct Part {
  std::unique_ptr<uint8_t[]> data;
  uint64_t size = 0;
  bool present = false;
};

// present mirrors whether a buffer came back. A part never loaded keeps size 0 and present false;
// that is how "NONE" and an absent second stage reach the header and the hash.
bool LoadPart(const char* path, Part* part) {
  part->data = LoadWholeFile(path, &part->size);
  part->present = part->data != nullptr;
  return part->present;
}

bool WriteAll(FILE* file, const void* data, uint64_t size) {
  // A zero-length part writes nothing and counts as success, so an empty kernel gives an empty
  // section.
  return size == 0 || fwrite(data, 1, size, file) == size;
}

// The identity: each part followed by its size field as stored, hashed with
// SHA-1 into the front of the id field (the rest stays zero).
bool StoreImageId(Part* parts[3], ksfmt::AndroidBootHeader* header) {
  static_assert(ksfmt::kBootIdSize >= SHA_DIGEST_LENGTH, "the SHA-1 fits the id field");
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) == 1;
  const uint8_t* sizes[3] = {header->kernel_size, header->ramdisk_size, header->second_size};
  // Order is kernel, its 4-byte size field, ramdisk, its field, second stage, its field. An absent
  // part still adds its zero size field. Once ok is false, every later digest call is skipped.
  for (int i = 0; i < 3 && ok; ++i) {
    if (parts[i]->present) ok = EVP_DigestUpdate(ctx.get(), parts[i]->data.get(), parts[i]->size) == 1;
    ok = ok && EVP_DigestUpdate(ctx.get(), sizes[i], sizeof header->kernel_size) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Only a 20-byte digest is stored. It fills the front of id, and the rest keeps the zeros from
  // FillHeader's memset.
  ok = ok && EVP_DigestFinal_ex(ctx.get(), digest, &length) == 1 && length == SHA_DIGEST_LENGTH;
  if (ok) memcpy(header->id, digest, length);
  return ok;
}

// Writes the header and every present part, each followed by its padding.
bool WriteImage(FILE* file, const ksfmt::AndroidBootHeader& header, uint32_t pageSize, Part* parts[3]) {
  // The header and its padding fill the first page, so the kernel starts at offset pageSize.
  if (!WriteAll(file, &header, sizeof header) || WritePadding(file, pageSize, sizeof header) != 0)
    return false;
  for (int i = 0; i < 3; ++i) {
    Part* part = parts[i];
    if (!part->present) continue;
    if (!WriteAll(file, part->data.get(), part->size) || WritePadding(file, pageSize, part->size) != 0)
      return false;
    // Each buffer is freed once written, so the parts hold no data after WriteImage returns.
    part->data.reset();
  }
  return true;
}

// The header fields the options give: addresses, board name, command line
// and magic. False after the message naming what is missing or too long.
bool FillHeader(const Options& o, ksfmt::AndroidBootHeader* header, Messages& messages) {
  // Zeroing first leaves the id, the unused words and the text tails as zeros. The address sums
  // are 32-bit and wrap: base 0xfffffff0 plus offset 0x20 gives 0x10.
  memset(header, 0, sizeof *header);
  ksfmt::PutLe32(header->page_size, o.pageSize);
  ksfmt::PutLe32(header->kernel_addr, o.base + o.kernelOffset);
  ksfmt::PutLe32(header->ramdisk_addr, o.base + o.ramdiskOffset);
  ksfmt::PutLe32(header->second_addr, o.base + o.secondOffset);
  ksfmt::PutLe32(header->tags_addr, o.base + o.tagsOffset);

  // Checks run in this order, so when several are missing only the first is reported.
  if (!o.output) {
    messages.Print("error: no output filename specified\n");
    return false;
  }
  if (!o.kernel) {
    messages.Print("error: no kernel image specified\n");
    return false;
  }
  if (!o.ramdisk) {
    messages.Print("error: no ramdisk image specified\n");
    return false;
  }
  // The text and its terminating zero must fit: 15 board characters or 511 command-line characters
  // are the longest accepted, which keeps strcpy inside the field.
  if (strlen(o.board) >= ksfmt::kBootNameSize) {
    messages.Print("error: board name too large\n");
    return false;
  }
  strcpy(header->name, o.board);
  memcpy(header->magic, ksfmt::kBootMagic, sizeof header->magic);
  if (strlen(o.cmdline) >= ksfmt::kBootArgsSize) {
    messages.Print("error: kernel commandline too large\n");
    return false;
  }
  strcpy(header->cmdline, o.cmdline);
  return true;
}

// Loads the kernel, the ramdisk (unless "NONE") and the second stage, and
// puts their sizes into the header.
bool LoadParts(const Options& o, Part* kernel, Part* ramdisk, Part* second, ksfmt::AndroidBootHeader* header,
               Messages& messages) {
  if (!LoadPart(o.kernel, kernel)) {
    messages.Print("error: could not load kernel '%s'\n", o.kernel);
    return false;
  }
  // The ramdisk name "NONE" skips loading and leaves size 0. --second is optional in the same way.
  if (strcmp(o.ramdisk, "NONE") != 0 && !LoadPart(o.ramdisk, ramdisk)) {
    messages.Print("error: could not load ramdisk '%s'\n", o.ramdisk);
    return false;
  }
  if (o.second && !LoadPart(o.second, second)) {
    messages.Print("error: could not load secondstage '%s'\n", o.second);
    return false;
  }
  // LoadWholeFile refuses parts above kBootImageMaxPartSize.
  ksfmt::PutLe32(header->kernel_size, static_cast<uint32_t>(kernel->size));
  ksfmt::PutLe32(header->ramdisk_size, static_cast<uint32_t>(ramdisk->size));
  ksfmt::PutLe32(header->second_size, static_cast<uint32_t>(second->size));
  return true;
}

// Written under a unique temporary beside the output and renamed over it
// when complete: a failed write leaves the old boot image as it was and no
// partial file, and a link at the output's name is replaced, not followed.
int WriteOutput(const char* output, const ksfmt::AndroidBootHeader& header, uint32_t pageSize, Part* parts[3],
                Messages& messages) {
  ksout::OutputFile out;
  if (!out.Open(output)) {
    messages.Print("error: could not create '%s'\n", output);
    return kBootImageFailed;
  }
  // errno is cleared so that a write failure that sets no errno is reported as EIO rather than as
  // a stale value.
  errno = 0;
  int error = 0;
  if (!WriteImage(out.file(), header, pageSize, parts)) {
    error = errno ? errno : EIO;
    // On a failed write the temporary is discarded; when only the commit fails, OutputFile
    // supplies the error code.
    out.Discard();
  } else if (!out.Commit()) {
    error = out.error();
  }
  if (error != 0) {
    messages.Print("error: failed writing '%s': %s\n", output, strerror(error));
    return kBootImageFailed;
  }
  return kBootImageOk;
}

// Stops at the first failure. The page-size refusal keeps its own result, and every other failure
// returns kBootImageFailed.
int MakeBootImageImpl(int argc, const char* const* argv, std::string* sink) {
  Messages messages(sink);
  Options o;
  const int parsed = ParseOptions(argc, argv, &o, messages);
  if (parsed != kBootImageOk) return parsed;

  ksfmt::AndroidBootHeader header;
  if (!FillHeader(o, &header, messages)) return kBootImageFailed;
  Part kernel, ramdisk, second;
  if (!LoadParts(o, &kernel, &ramdisk, &second, &header, messages)) return kBootImageFailed;
  Part* parts[3] = {&kernel, &ramdisk, &second};
  if (!StoreImageId(parts, &header)) {
    messages.Print("error: could not compute the image id\n");
    return kBootImageFailed;
  }
  return WriteOutput(o.output, header, o.pageSize, parts, messages);
}

}  // namespace

int MakeBootImage(int argc, char** argv) { return MakeBootImageImpl(argc, argv, nullptr); }

int MakeBootImage(const std::vector<std::string>& args, std::string* messages) {
  // The pointers point into args, which outlives the call. argv[0] is kept so that ParseOptions
  // can skip it as the program name.
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& a : args) argv.push_back(a.c_str());
  return MakeBootImageImpl(static_cast<int>(argv.size()), argv.data(), messages);
}

std::unique_ptr<uint8_t[]> LoadWholeFile(const char* path, uint64_t* size, uint64_t maxSize) {
  FILE* file = fopen(path, "rb");
  if (!file) return nullptr;
  std::unique_ptr<uint8_t[]> data;
  off_t end = -1;
  // The size is measured by seeking to the end and checked against maxSize before any allocation.
  // A file too large is therefore never read.
  if (fseeko(file, 0, SEEK_END) == 0 && (end = ftello(file)) >= 0 &&
      static_cast<uint64_t>(end) <= maxSize && fseeko(file, 0, SEEK_SET) == 0) {
    const size_t length = static_cast<size_t>(end);
    // At least one byte is allocated so an empty file still returns a non-null buffer. A failed
    // allocation or a short read leaves null, and *size is set only on success.
    data.reset(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (data && fread(data.get(), 1, length, file) != length) data.reset();
  }
  fclose(file);
  if (data && size) *size = static_cast<uint64_t>(end);
  return data;
}

int WritePadding(FILE* file, uint32_t pageSize, uint64_t itemSize) {
  static const uint8_t kZeros[4096] = {};
  // The mask gives itemSize modulo a power-of-two page: 5000 & 2047 = 904, so 2048 - 904 = 1144
  // zeros follow. kZeros covers the largest accepted page.
  const uint64_t used = itemSize & (pageSize - 1);
  if (used == 0) return 0;
  const size_t count = static_cast<size_t>(pageSize - used);
  return fwrite(kZeros, 1, count, file) == count ? 0 : -1;
}
