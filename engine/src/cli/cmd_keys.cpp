// keysig, keysig3, keybnd and keybnd3: the keymax and the key package.
#include <cstdio>

#include "file_helpers.h"
#include "log.h"
#include "handlers.h"
#include "key_bind.h"
#include "key_package.h"
#include "keymax.h"
#include "options.h"

namespace {

int key_sig(int argc, char** argv) {
  if (argc < 8) return kKeysigTooFewArguments;
  KeysigOptions o;
  qvl::CommandOptions opts{{"rkey1", &o.rkey[0]}, {"rkey2", &o.rkey[1]}, {"rkey3", &o.rkey[2]},
                           {"rkey4", &o.rkey[3]}, {"ukey1", &o.ukey[0]}, {"ukey2", &o.ukey[1]},
                           {"ukey3", &o.ukey[2]}, {"ukey4", &o.ukey[3]}, {"skey", &o.skey},
                           {"output", &o.output}, {"level", &o.level}};
  opts.parse(argc, argv);
  // A root or user key not given is the first one of its matrix.
  for (size_t i = 1; i < 4; ++i) {
    if (o.rkey[i].empty()) o.rkey[i] = o.rkey[0];
    if (o.ukey[i].empty()) o.ukey[i] = o.ukey[0];
  }
  for (const std::string* keys : {o.rkey, o.ukey}) {
    for (size_t i = 0; i < 4; ++i) {
      if (!qvl_path_exists(keys[i])) {
        qvl_fail_text("qvl log: error! Illegal key file %s\n", keys[i].c_str());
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
  return qvl_key_bind_run(opts["ukey"], opts["rootkeymax"], opts["aeskey"], opts["output"]);
}

// keybnd hands over to keybnd3, which parses the same arguments again.
int qvl_key_bnd(int argc, char** argv) { return qvl_key_bnd_v3(argc, argv); }
