// QvlImagePack.exe: the image packer of the bin folder. It unpacks a burning
// image into partition files, packs such a folder again, and installs verity
// data into system images. All messages go to standard output, the channel
// the workflows log. Exit codes: 0 success, 1 wrong arguments, 2 an input
// is not in its format (bad, damaged or truncated image, bad image.cfg),
// 3 a file could not be read or written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "burn_image.h"
#include "burn_image_format.h"
#include "file_util.h"
#include "image_cfg.h"
#include "input_file.h"
#include "output_set.h"
#include "tool_main.h"
#include "verity_data.h"

namespace kstools {
namespace {

const char kSuffix[] = ".PARTITION";

void PrintWritten(const OutputSet& out) {
  for (const OutputSet::Entry& e : out.entries()) std::printf("  wrote %s (%zu bytes)\n", e.path.c_str(), e.size);
}

// Removes a folder that a run created when the run fails (its outputs
// were removed already), so a failed unpack leaves nothing behind.
class CreatedFolder {
 public:
  ~CreatedFolder() {
    if (!path_.empty() && !kept_) rmdir(path_.c_str());
  }
  void Ensure(const std::string& folder) {
    if (IsDirectory(folder)) return;
    if (mkdir(folder.c_str(), 0755) != 0) {
      // Another run made it meanwhile: it is there to be used.
      if (errno == EEXIST && IsDirectory(folder)) return;
      throw ToolError(kExitIo, "cannot create folder " + folder);
    }
    path_ = folder;
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// Unpacking: every partition goes piece by piece into its file; the system
// partition's data also feeds the verity hash tree from the same pieces.
class UnpackSink : public PartitionSink {
 public:
  UnpackSink(InputFile& image, const std::string& folder, bool verity, CreatedFolder& created, OutputSet& out)
      : image_(image), folder_(folder), verity_(verity), created_(created), out_(out) {}

  void Begin(const std::string& name, uint64_t offset, uint64_t size) override {
    if (cfg_.entries.empty()) {
      created_.Ensure(folder_);
      std::printf("unpacking %s into %s\n", image_.path().c_str(), folder_.c_str());
    }
    const std::string file = name + kSuffix;
    cfg_.entries.push_back({name, file});
    file_ = &out_.Open(folder_ + "/" + file, size);
    pos_ = 0;
    if (verity_ && name == "system") {
      const std::string what = image_.path() + " (system)";
      has_system_ = true;
      // A damaged verity area is reported once the whole image has been
      // checked, as the image's own faults come first.
      try {
        data_size_ = VerityDataSize(image_, offset, size, what);
      } catch (const ToolError&) {
        verity_error_ = std::current_exception();
        return;
      }
      tree_.reset(new HashTreeBuilder(data_size_, what));
    }
  }

  void Piece(const char* data, size_t n) override {
    if (tree_) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, data_size_ - pos_));
      if (take > 0) tree_->Feed(data, take);
      // The tree is whole with the last data byte: the pieces of an
      // installed verity area behind the data are not its business.
      if (pos_ + n >= data_size_) FinishTree();
    }
    OutputSet::Write(*file_, data, n);
    pos_ += n;
  }

  void End() override {
    if (tree_) FinishTree();  // data of no bytes: nothing was fed
  }

  // After the whole image was read: image.cfg and the verity files.
  void Finish(uint32_t align) {
    if (verity_error_) std::rethrow_exception(verity_error_);
    cfg_.align = align;
    out_.Add(folder_ + "/image.cfg", FormatImageCfg(cfg_));
    if (has_system_) {
      uint64_t tree_size = 0;
      for (const std::string& level : files_.levels) tree_size += level.size();
      // Both names of each file, for the Android 4.4 and the 5.1/6.0 pages.
      for (const char* name : {"system.img.raw.hash", "table.bin", "verity.img", "verity_table.bin"}) {
        const std::string path = folder_ + "/" + name;
        if (std::strstr(name, "table")) {
          out_.Add(path, files_.table);
          continue;
        }
        ksout::OutputFile& file = out_.Open(path, tree_size);
        for (const std::string& level : files_.levels) OutputSet::Write(file, level.data(), level.size());
      }
    } else if (verity_) {
      std::printf("  no system partition: no verity files\n");
    }
  }

  size_t count() const { return cfg_.entries.size(); }

 private:
  void FinishTree() {
    files_ = tree_->Finish();
    tree_.reset();
  }

  InputFile& image_;
  const std::string folder_;
  const bool verity_;
  CreatedFolder& created_;
  OutputSet& out_;
  ImageCfg cfg_;
  ksout::OutputFile* file_ = nullptr;
  uint64_t pos_ = 0;
  bool has_system_ = false;
  uint64_t data_size_ = 0;
  std::unique_ptr<HashTreeBuilder> tree_;
  std::exception_ptr verity_error_;
  VerityFiles files_;
};

// -d image folder [none]
int Unpack(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[2] != "none") throw ToolError(kExitUsage, "the fourth argument may only be 'none'");
  const std::string& image_path = args[0];
  const std::string& folder = args[1];
  InputFile image(image_path);
  CreatedFolder created;
  OutputSet out;
  UnpackSink sink(image, folder, args.size() == 2, created, out);
  const uint32_t align = ReadBurnImage(image, sink);
  image.Close();
  sink.Finish(align);
  out.Commit();
  created.Keep();
  PrintWritten(out);
  std::printf("%zu partitions unpacked\n", sink.count());
  return kExitOk;
}

// -r folder/image.cfg folder output
int Repack(const std::vector<std::string>& args) {
  const std::string& cfg_path = args[0];
  const std::string& folder = args[1];
  const std::string& output = args[2];
  ImageCfg cfg = ParseImageCfg(ReadWholeFile(cfg_path), cfg_path);
  std::vector<std::unique_ptr<InputFile>> files;
  std::vector<PartitionSource> parts;
  for (const ImageCfgEntry& e : cfg.entries) {
    files.emplace_back(new InputFile(folder + "/" + e.file));
    parts.push_back({e.name, files.back().get()});
    std::printf("  %s <- %s/%s (%llu bytes)\n", e.name.c_str(), folder.c_str(), e.file.c_str(),
                static_cast<unsigned long long>(files.back()->size()));
  }
  OutputSet out;
  WriteBurnImage(cfg.align, parts, out, output);
  out.Commit();
  std::printf("packed %zu partitions into %s\n", parts.size(), output.c_str());
  return kExitOk;
}

// -dm system-image blob
int InstallInImage(const std::vector<std::string>& args) {
  const std::string& system = args[0];
  // Runs on the same files take turns (the lock of the final renames).
  ksout::FolderLock lock(system);
  InputFile image(system);
  InputFile blob(args[1]);
  OutputSet out;
  InstallVerityArea(image, blob, out);
  image.Close();
  blob.Close();
  out.Commit();
  std::printf("verity data of %s installed in %s\n", args[1].c_str(), system.c_str());
  return kExitOk;
}

// -nd system.new.dat system.transfer.list blob
int InstallInBlockImage(const std::vector<std::string>& args) {
  ksout::FolderLock lock(args[0]);
  InputFile dat(args[0]);
  const std::string list = ReadWholeFile(args[1]);
  InputFile blob(args[2]);
  // The two files describe each other: both are replaced or neither is.
  OutputSet out;
  InstallVerityAreaInBlockImage(dat, list, blob, args[1], out);
  dat.Close();
  blob.Close();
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
