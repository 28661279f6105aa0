// unpackbootimg.exe -i <boot image> -o <folder>: takes an Android boot image
// (header versions 0 to 2) apart for the dm-verity pages. It writes into the
// folder: "uImage" (the kernel), "ramdisk.img" (the compressed ramdisk) and
// "kernel.dtb" (the second stage, empty when the image has none), and prints
// the header values on standard output, the channel the workflow logs.
// Exit codes: 0 done, 1 wrong arguments, 2 not a usable boot image, 3 file
// error. The three files are replaced together, and only by a run that
// succeeds: a failed run leaves the folder as it was.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_util.h"
#include "ks_formats/android_boot_header.h"
#include "output_set.h"
#include "tool_main.h"

namespace kstools {
namespace {

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
  throw ToolError(kExitFormat, path + ": not a usable boot image: " + what);
}

struct Part {
  const char* file;
  uint64_t size;
};

int Main(int argc, char** argv) {
  std::string input, folder;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) throw ToolError(kExitUsage, std::string("option ") + argv[i] + " needs a value");
    if (std::strcmp(argv[i], "-i") == 0) input = argv[i + 1];
    else if (std::strcmp(argv[i], "-o") == 0) folder = argv[i + 1];
    else throw ToolError(kExitUsage, std::string("unknown option ") + argv[i]);
  }
  if (input.empty() || folder.empty()) {
    std::printf("usage: unpackbootimg.exe -i <boot image> -o <folder>\n");
    return kExitUsage;
  }
  if (!IsDirectory(folder)) throw ToolError(kExitIo, "output folder " + folder + " does not exist");
  const std::string image = ReadWholeFile(input);
  ksfmt::AndroidBootHeader h;
  if (image.size() < sizeof h) Bad(input, "shorter than its header");
  std::memcpy(&h, image.data(), sizeof h);
  if (std::memcmp(h.magic, ksfmt::kBootMagic, sizeof h.magic) != 0) Bad(input, "no ANDROID! magic");
  const uint32_t page = GetLe32(h.page_size);
  const uint32_t version = GetLe32(h.header_version);
  if (page < 2048 || page > 65536 || (page & (page - 1)) != 0) Bad(input, "page size " + std::to_string(page));
  if (version > 2) Bad(input, "header version " + std::to_string(version) + " is not supported");

  const Part parts[] = {{"uImage", GetLe32(h.kernel_size)},
                        {"ramdisk.img", GetLe32(h.ramdisk_size)},
                        {"kernel.dtb", GetLe32(h.second_size)}};
  std::vector<std::string> data;
  uint64_t pos = page;  // the header fills the first page
  for (const Part& p : parts) {
    if (pos + p.size > image.size()) Bad(input, std::string(p.file) + " runs past the end of the file (truncated?)");
    data.push_back(image.substr(pos, p.size));
    pos += (p.size + page - 1) / page * page;
  }
  if (parts[0].size == 0) Bad(input, "no kernel");

  std::printf("boot image %s: header version %u, page size %u\n", input.c_str(), version, page);
  std::printf("  kernel address 0x%08x, ramdisk address 0x%08x, second address 0x%08x, tags address 0x%08x\n",
              GetLe32(h.kernel_addr), GetLe32(h.ramdisk_addr), GetLe32(h.second_addr), GetLe32(h.tags_addr));
  std::printf("  board \"%.16s\", command line \"%.512s\"\n", h.name, h.cmdline);
  OutputSet out;
  for (size_t i = 0; i < data.size(); ++i) out.Add(folder + "/" + parts[i].file, data[i]);
  out.Commit();
  for (const OutputSet::Entry& e : out.entries()) std::printf("  %s: %zu bytes\n", e.path.c_str(), e.size);
  return kExitOk;
}

}  // namespace
}  // namespace kstools

int main(int argc, char** argv) { return kstools::RunTool("unpackbootimg.exe", stdout, argc, argv, kstools::Main); }
