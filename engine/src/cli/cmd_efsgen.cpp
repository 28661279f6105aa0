// efsgen and efsgen3: the efuse pattern of a key package, written protected.
#include "efuse_gen.h"
#include "efuse_protection_key.h"
#include "handlers.h"
#include "key_bind.h"
#include "key_package.h"
#include "options.h"

namespace {

int package_check(qvl::LoadedPackage* package) { return qvl_key_blob_check(package, "", true); }

}  // namespace

int qvl_efuse_gen(int argc, char** argv) {
  EfsgenOptions o;
  qvl::CommandOptions opts{{"qvluserkey", &o.qvluserkey}, {"rootkeymax", &o.rootkeymax}, {"aeskey", &o.aeskey},
                           {"output", &o.output},         {"debug", &o.debug},           {"level", nullptr},
                           {"m4qvluserkey", &o.m4qvluserkey}};
  opts.parse(argc, argv);
  int rc = qvl_efuse_gen_run(o, package_check);
  qvl_efuse_key_report(rc);
  return rc;
}

// The same command: the options are parsed again from the first one.
int qvl_efuse_gen_v3(int argc, char** argv) { return qvl_efuse_gen(argc, argv); }
