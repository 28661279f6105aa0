// QvlImagePack.exe: the image packer of the bin folder. It unpacks a burning
// image into partition files, packs such a folder again, and installs verity
// data into system images. All messages go to standard output, the channel
// the workflows log. Exit codes: 0 success, 1 wrong arguments, 2 an input
// is not in its format (bad, damaged or truncated image, bad image.cfg),
// 3 a file could not be read or written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "burn_image.h"
#include "burn_image_format.h"
#include "file_util.h"
#include "image_cfg.h"
#include "output_set.h"
#include "tool_main.h"
#include "verity_data.h"

namespace kstools {
namespace {

const char kSuffix[] = ".PARTITION";

void PrintWritten(const OutputSet& out) {
  for (const OutputSet::Entry& e : out.entries()) std::printf("  wrote %s (%zu bytes)\n", e.path.c_str(), e.size);
}

// Holds an exclusive lock on the folder of a file that a run reads, changes
// and writes back, so that runs on the same files take turns: each reads
// what the one before it wrote, and none reads one file of a pair before
// and the other after another run replaced them. Where the folder cannot be
// locked (a file system without locks) the run goes on without.
class FolderLock {
 public:
  explicit FolderLock(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

void EnsureFolder(const std::string& folder) {
  if (IsDirectory(folder)) return;
  if (mkdir(folder.c_str(), 0755) != 0) throw ToolError(kExitIo, "cannot create folder " + folder);
}

// -d image folder [none]
int Unpack(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[2] != "none") throw ToolError(kExitUsage, "the fourth argument may only be 'none'");
  const std::string& image_path = args[0];
  const std::string& folder = args[1];
  const bool verity = args.size() == 2;
  BurnImage image = ParseBurnImage(ReadWholeFile(image_path), image_path);
  EnsureFolder(folder);
  std::printf("unpacking %s into %s\n", image_path.c_str(), folder.c_str());
  OutputSet out;
  ImageCfg cfg;
  cfg.align = image.align;
  const Partition* system = nullptr;
  for (const Partition& p : image.partitions) {
    const std::string file = p.name + kSuffix;
    out.Add(folder + "/" + file, p.data);
    cfg.entries.push_back({p.name, file});
    if (p.name == "system") system = &p;
  }
  out.Add(folder + "/image.cfg", FormatImageCfg(cfg));
  if (verity && system) {
    VerityFiles files = BuildVerityFiles(VerityDataOf(system->data, image_path + " (system)"));
    // Both names of each file, for the Android 4.4 and the 5.1/6.0 pages.
    out.Add(folder + "/system.img.raw.hash", files.hash_tree);
    out.Add(folder + "/table.bin", files.table);
    out.Add(folder + "/verity.img", files.hash_tree);
    out.Add(folder + "/verity_table.bin", files.table);
  } else if (verity) {
    std::printf("  no system partition: no verity files\n");
  }
  out.Commit();
  PrintWritten(out);
  std::printf("%zu partitions unpacked\n", image.partitions.size());
  return kExitOk;
}

// -r folder/image.cfg folder output
int Repack(const std::vector<std::string>& args) {
  const std::string& cfg_path = args[0];
  const std::string& folder = args[1];
  const std::string& output = args[2];
  ImageCfg cfg = ParseImageCfg(ReadWholeFile(cfg_path), cfg_path);
  BurnImage image;
  image.align = cfg.align;
  for (const ImageCfgEntry& e : cfg.entries) {
    image.partitions.push_back({e.name, ReadWholeFile(folder + "/" + e.file)});
    std::printf("  %s <- %s/%s (%zu bytes)\n", e.name.c_str(), folder.c_str(), e.file.c_str(),
                image.partitions.back().data.size());
  }
  WriteFileAtomic(output, SerializeBurnImage(image));
  std::printf("packed %zu partitions into %s\n", image.partitions.size(), output.c_str());
  return kExitOk;
}

// -dm system-image blob
int InstallInImage(const std::vector<std::string>& args) {
  const std::string& system = args[0];
  FolderLock lock(system);
  std::string result = InstallVerityArea(ReadWholeFile(system), ReadWholeFile(args[1]), system);
  WriteFileAtomic(system, result);
  std::printf("verity data of %s installed in %s\n", args[1].c_str(), system.c_str());
  return kExitOk;
}

// -nd system.new.dat system.transfer.list blob
int InstallInBlockImage(const std::vector<std::string>& args) {
  FolderLock lock(args[0]);
  std::string dat = ReadWholeFile(args[0]);
  std::string list = ReadWholeFile(args[1]);
  InstallVerityAreaInBlockImage(&dat, &list, ReadWholeFile(args[2]), args[0], args[1]);
  // The two files describe each other: both are replaced or neither is.
  OutputSet out;
  out.Add(args[0], dat);
  out.Add(args[1], list);
  out.Commit();
  std::printf("verity data of %s installed in %s and %s\n", args[2].c_str(), args[0].c_str(), args[1].c_str());
  return kExitOk;
}

// -c folder: an image.cfg listing every *.PARTITION file of the folder in
// name order, so a new image can be built with -r from partition files.
int Configure(const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  DIR* dir = opendir(folder.c_str());
  if (!dir) throw ToolError(kExitIo, "cannot open folder " + folder);
  std::vector<std::string> files;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    const size_t n = sizeof kSuffix - 1;
    if (name.size() > n && name.compare(name.size() - n, n, kSuffix) == 0) files.push_back(name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  ImageCfg cfg;
  cfg.align = kBurnImageDefaultAlign;
  for (const std::string& f : files) {
    std::string name = f.substr(0, f.size() - (sizeof kSuffix - 1));
    if (!IsPlainName(name) || !IsPlainName(f)) throw ToolError(kExitFormat, "unusable partition file name " + f);
    cfg.entries.push_back({name, f});
  }
  if (cfg.entries.empty()) throw ToolError(kExitFormat, folder + " holds no *.PARTITION file");
  WriteFileAtomic(folder + "/image.cfg", FormatImageCfg(cfg));
  std::printf("%s/image.cfg lists %zu partitions\n", folder.c_str(), cfg.entries.size());
  return kExitOk;
}

struct Command {
  const char* word;
  size_t min_args, max_args;
  int (*run)(const std::vector<std::string>&);
  const char* usage;
};

const Command kCommands[] = {
    {"-d", 2, 3, Unpack, "-d <image> <folder> [none]   unpack (\"none\": no verity files)"},
    {"-r", 3, 3, Repack, "-r <folder>/image.cfg <folder> <output image>   pack"},
    {"-dm", 2, 2, InstallInImage, "-dm <system image> <verity blob>   install verity data"},
    {"-nd", 3, 3, InstallInBlockImage, "-nd <system.new.dat> <system.transfer.list> <verity blob>"},
    {"-c", 1, 1, Configure, "-c <folder>   write an image.cfg for the folder's *.PARTITION files"},
};

int Main(int argc, char** argv) {
  if (argc >= 2) {
    for (const Command& c : kCommands) {
      if (std::strcmp(argv[1], c.word) != 0) continue;
      std::vector<std::string> args(argv + 2, argv + argc);
      if (args.size() >= c.min_args && args.size() <= c.max_args) return c.run(args);
      std::printf("usage: QvlImagePack.exe %s\n", c.usage);
      return kExitUsage;
    }
  }
  std::printf("usage:\n");
  for (const Command& c : kCommands) std::printf("  QvlImagePack.exe %s\n", c.usage);
  return kExitUsage;
}

}  // namespace
}  // namespace kstools

int main(int argc, char** argv) { return kstools::RunTool("QvlImagePack.exe", stdout, argc, argv, kstools::Main); }
