// rsacheck: loads an RSA key file or a PEM key file and runs the key
// self-test on it.
#include <cstdio>

#include "handlers.h"
#include "key_loader.h"
#include "log.h"
#include "options.h"
#include "pem_key.h"
#include "result_codes.h"
#include "rsa_engine.h"

int qvl_rsa_check(int argc, char** argv) {
  qvl::CommandOptions opts{"rsakey", "pemkey"};
  opts.parse(argc, argv);
  // At least one key is required; both may be given and are then checked in turn.
  if (!opts.given("rsakey") && !opts.given("pemkey"))
    return qvl_failed(kRsacheckNoKey, "", "no key to check: give --rsakey or --pemkey");

  // One context serves both loads; the pem key is loaded into the same ctx after the rsa check.
  qvl::RsaContext key;
  int ret = 0;
  if (opts.given("rsakey")) {
    qvl_log("verify key [%s] ...", opts.c_str("rsakey"));
    ret = qvl_rd_load_rsa_key_file(&key.ctx, opts.c_str("rsakey"));
    // A load failure returns its code at once, so a given pem key is then not checked.
    if (ret != 0) {
      qvl_fail_text("qvl log : load file fail!");
      return ret;
    }
    // A verify failure is printed but does not stop the pem check; ret keeps the code of the last
    // check.
    ret = qvl_rsa_key_verify(&key.ctx);
    if (ret == 0) std::printf(" pass!\n");
    else qvl_fail_text(" fail!\n");
  }
  if (opts.given("pemkey")) {
    qvl_log("verify key [%s] ...", opts.c_str("pemkey"));
    ret = qvl_k5_load_pem_key(&key.ctx, opts.c_str("pemkey"));
    if (ret != 0) {
      qvl_fail_text("load file fail!");
      return ret;
    }
    ret = qvl_rsa_key_verify(&key.ctx);
    if (ret == 0) std::printf(" pass!\n");
    else qvl_fail_text(" fail!\n");
  }
  return ret;
}
