/*
 * Creates the temporary with mkstemp and hands out its FILE*. On commit it sets the final mode and
 * then renames the temporary over the target; discard and the destructor remove any temporary that
 * was not committed.
 */
#include "pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// mkstemp on "<base>.XXXXXX": a unique name, created 0600.
int make_temp(const std::string& base, std::string* name) {
  std::string templ = base + ".XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd >= 0) name->assign(buf.data());
  return fd;
}

mode_t public_mode() {
  // The umask cannot be read without setting it, so it is set to 0 and restored at once.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PendingOutput::~PendingOutput() { discard(); }

int PendingOutput::create(const std::string& target, bool secret) {
  discard();
  if (target.empty()) return 1;
  std::string temp;
  int fd = make_temp(target, &temp);
  if (fd < 0) return 2;
  file_ = fdopen(fd, "w+b");
  // temp_ is not recorded yet, so discard could not remove this temporary; it is closed and
  // unlinked here instead.
  if (!file_) {
    close(fd);
    unlink(temp.c_str());
    return 3;
  }
  target_ = target;
  temp_ = temp;
  secret_ = secret;
  return 0;
}

int PendingOutput::commit() {
  if (!file_) return 1;
  int rc = 0;
  if (fflush(file_) != 0) rc = 4;
  // The mode is set before the rename, so the final name never shows mkstemp's 0600 unless the
  // output is secret.
  if (rc == 0 && fchmod(fileno(file_), secret_ ? 0600 : public_mode()) != 0) rc = 5;
  if (fclose(file_) != 0 && rc == 0) rc = 4;
  file_ = nullptr;
  if (rc == 0 && rename(temp_.c_str(), target_.c_str()) != 0) rc = 6;
  // Any failure removes the temporary. After a successful rename the temporary name no longer
  // exists.
  if (rc != 0) unlink(temp_.c_str());
  temp_.clear();
  return rc;
}

void PendingOutput::discard() {
  if (file_) {
    fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}
