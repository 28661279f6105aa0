// mkpsd and mkcusid: the password and customer-ID efuse patterns.
#include "handlers.h"
#include "id_patterns.h"
#include "options.h"

// An option not given is passed on as an empty string.
int qvl_mk_password(int argc, char** argv) {
  qvl::CommandOptions opts{"password", "output", "option"};
  opts.parse(argc, argv);
  return qvl_mk_password_run(opts["password"], opts["output"], opts["option"]);
}

// Same pattern: checking the values is left to qvl_mk_customer_id_run.
int qvl_mk_customer_id(int argc, char** argv) {
  qvl::CommandOptions opts{"customerid", "output"};
  opts.parse(argc, argv);
  return qvl_mk_customer_id_run(opts["customerid"], opts["output"]);
}
