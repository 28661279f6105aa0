// keysig, keysig3, keybnd and keybnd3: the keymax and the key package.
#include <cstdio>

#include "file_helpers.h"
#include "handlers.h"
#include "key_package.h"
#include "keymax.h"
#include "options.h"

namespace {

// Fewer than eight argv entries are refused before any option is parsed. After the fill-in below,
// all eight key paths must exist, checked root keys first, or the keymax is not signed.
int key_sig(int argc, char** argv) {
  if (argc < 8) return kKeysigTooFewArguments;
  qvl::CommandOptions opts{"rkey1", "rkey2", "rkey3", "rkey4", "ukey1", "ukey2", "ukey3", "ukey4",
                           "skey",  "output", "level"};
  opts.parse(argc, argv);
  KeysigOptions o;
  for (size_t i = 0; i < 4; ++i) {
    // An empty root or user slot takes its group's first slot, so with only the first root key
    // given all four root entries name that one file.
    o.rkey[i] = opts.slot(i).empty() ? opts.slot(0) : opts.slot(i);
    o.ukey[i] = opts.slot(4 + i).empty() ? opts.slot(4) : opts.slot(4 + i);
  }
  o.skey = opts["skey"];
  o.output = opts["output"];
  o.level = opts["level"];
  for (const std::string* keys : {o.rkey, o.ukey}) {
    for (size_t i = 0; i < 4; ++i) {
      if (!qvl_path_exists(keys[i])) {
        printf("qvl log: error! Illegal key file %s\n", keys[i].c_str());
        return kKeysigIllegalKeyFile;
      }
    }
  }
  return qvl_key_max_sig_v3(o);
}

}  // namespace

int qvl_key_sig(int argc, char** argv) { return key_sig(argc, argv); }
int qvl_key_sig_v3(int argc, char** argv) { return key_sig(argc, argv); }

int qvl_key_bnd_v3(int argc, char** argv) {
  qvl::CommandOptions opts{"ukey", "rootkeymax", "aeskey", "output", "level"};
  opts.parse(argc, argv);
  // `level` is parsed and not passed on; the four paths go to qvl_key_bind_run as they are, empty
  // or not.
  return qvl_key_bind_run(opts["ukey"], opts["rootkeymax"], opts["aeskey"], opts["output"]);
}

// keybnd hands over to keybnd3, which parses the same arguments again.
int qvl_key_bnd(int argc, char** argv) { return qvl_key_bnd_v3(argc, argv); }
