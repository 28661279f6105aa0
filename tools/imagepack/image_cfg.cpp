/*
 * Parses and writes image.cfg text. ParseImageCfg reads it line by line into an ImageCfg, starting
 * from the default alignment. FormatImageCfg writes a config back in the same syntax, so its
 * output parses to the same alignment and entries.
 */
#include "image_cfg.h"

#include <sstream>

#include "burn_image.h"
#include "burn_image_format.h"
#include "file_util.h"

namespace kstools {

ImageCfg ParseImageCfg(const std::string& text, const std::string& path) {
  ImageCfg cfg;
  cfg.align = kBurnImageDefaultAlign;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Each failure names the file and the 1-based line number, for example "image.cfg:3: unknown
    // item 'x'".
    auto fail = [&](const std::string& what) -> void {
      throw ToolError(kExitFormat, path + ":" + std::to_string(number) + ": " + what);
    };
    std::string::size_type hash = line.find('#');
    // Everything from the first '#' on is dropped, so a comment may follow an item on the same
    // line.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key, a, b, extra;
    // Blank and comment-only lines give no first word and are skipped.
    if (!(words >> key)) continue;
    if (key == "align") {
      if (!(words >> a) || (words >> extra)) fail("expected: align <bytes>");
      try {
        size_t used = 0;
        unsigned long v = std::stoul(a, &used, 10);
        // Only the uint32 range is checked here; whether the value is a valid alignment is decided
        // by WriteBurnImage.
        if (used != a.size() || v > UINT32_MAX) fail("bad alignment '" + a + "'");
        cfg.align = static_cast<uint32_t>(v);
      } catch (const std::logic_error&) {
        fail("bad alignment '" + a + "'");
      }
    } else if (key == "partition") {
      if (!(words >> a >> b) || (words >> extra)) fail("expected: partition <name> <file>");
      if (!IsPlainName(a)) fail("bad partition name '" + a + "'");
      if (!IsPlainName(b)) fail("file '" + b + "' must be a plain name inside the image folder");
      cfg.entries.push_back({a, b});
    } else {
      fail("unknown item '" + key + "'");
    }
  }
  // A config with no partition line is refused as a whole, naming the file but no line.
  if (cfg.entries.empty()) throw ToolError(kExitFormat, path + ": lists no partition");
  return cfg;
}

std::string FormatImageCfg(const ImageCfg& cfg) {
  std::string out = "# QvlImagePack image configuration\n";
  out += "align " + std::to_string(cfg.align) + "\n";
  for (const ImageCfgEntry& e : cfg.entries) out += "partition " + e.name + " " + e.file + "\n";
  return out;
}

}  // namespace kstools
