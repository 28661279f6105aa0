/*
 * Runs child programs with fork and execv under the kChildLimitSeconds limit, and holds the file
 * and folder helpers the tests share. RunProgram feeds input and reads merged output in one poll
 * loop, then reaps the child with WaitUntil. RunProgramsAtOnce holds a group at a start pipe and
 * reads each output from a temporary file. A child exits 126 when it cannot enter `cwd` and 127
 * when execv fails; argv[0] must be a path, since execv does no PATH search.
 */
#include "run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Waits for `pid` until `deadline`; kills it (and waits for it) once the
// deadline has passed. The exit status, 128 + the signal's number when it was
// killed; kTimedOut when it had to be killed here.
int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int st = 0;
  for (;;) {
    // WNOHANG with a 2 ms sleep lets the loop check the deadline itself, which a blocking waitpid
    // could not.
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The blocking wait after SIGKILL reaps the child so none is left behind; it is repeated
      // only when interrupted.
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      return kTimedOut;
    }
    usleep(2000);
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A child ended by a signal from elsewhere, e.g. SIGKILL (9), gives 137.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Caps each poll wait at 1000 ms and floors it at 0: 2500 ms left gives 1000, and a passed
  // deadline gives 0, which RunProgram takes as the timeout.
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1000));
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& stdin_data) {
  RunResult result;
  int out_pipe[2];
  int in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildLimitSeconds);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    // Standard error shares the output pipe, so result.output holds both channels in the order
    // they were written.
    dup2(out_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    // Without this close, the child's own copy of the input's write end would keep its standard
    // input from ever reaching end of file.
    close(in_pipe[0]);
    close(in_pipe[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops the ends it does not use, so end of file on out_pipe[0] comes once the child
  // and whatever it started have closed their output.
  close(out_pipe[1]);
  close(in_pipe[0]);
  // The input is fed while the output is read, so that a child that writes
  // much before it reads all its input cannot stall on a full pipe; both
  // stop at the deadline.
  signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  int in_fd = in_pipe[1];
  // With no input, the write end is closed at once so the child reads end of file; otherwise it is
  // made non-blocking so that a full pipe never stalls the loop.
  if (stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  bool timed_out = false;
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      timed_out = true;
      break;
    }
    const int n = poll(fds, in_fd >= 0 ? 2 : 1, left);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = write(in_fd, stdin_data.data() + fed, stdin_data.size() - fed);
      if (w > 0) fed += static_cast<size_t>(w);
      // A full pipe (EAGAIN) is retried at the next poll; any other error, such as a child that
      // closed its input, ends the feeding.
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == stdin_data.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    // End of file or a read error ends the loop; with merged channels, end of file means every
    // holder of the write end has closed it.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t r = read(out_pipe[0], buf, sizeof buf);
      if (r > 0) result.output.append(buf, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR) break;
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  // After a timeout, passing now as the deadline kills the child at the first look unless it has
  // exited already; otherwise it gets the rest of the limit to exit.
  result.status = WaitUntil(pid, timed_out ? std::chrono::steady_clock::now() : deadline);
  if (result.status == kTimedOut)
    result.output += "\n[test support: " + argv[0] + " killed after " +
                     std::to_string(kChildLimitSeconds) + " s]\n";
  return result;
}

std::vector<RunResult> RunProgramsAtOnce(const std::vector<std::vector<std::string>>& argvs,
                                         const std::string& cwd) {
  // Each child blocks reading the start pipe until the parent closes its end
  // after the last fork, so the runs really overlap. Their output goes to a
  // file each, read after all have ended.
  int start[2];
  if (pipe(start) != 0) throw std::runtime_error("pipe failed");
  const char* base = std::getenv("TMPDIR");
  std::vector<std::string> outputs;
  std::vector<pid_t> pids;
  for (const auto& argv : argvs) {
    // The output files go under TMPDIR when it is set and not empty, else under /tmp.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kstest-run.XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int out = mkstemp(name.data());
    if (out < 0) throw std::runtime_error("mkstemp failed");
    outputs.push_back(name.data());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      close(start[1]);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      char c;
      // The read returns end of file only when the parent closes start[1], the last write end,
      // since each child has closed its own copy; only an interrupted read is repeated.
      while (read(start[0], &c, 1) < 0 && errno == EINTR) {
      }
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out);
    pids.push_back(pid);
  }
  close(start[0]);
  // Closing the parent's write end gives every waiting child end of file at the same moment.
  close(start[1]);
  // One limit for the whole group: they run side by side.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildLimitSeconds);
  std::vector<RunResult> results(argvs.size());
  for (size_t i = 0; i < pids.size(); ++i) {
    // The children are reaped in order against the one deadline, so a slow first child gives the
    // later ones no extra time.
    results[i].status = WaitUntil(pids[i], deadline);
    results[i].output = ReadFile(outputs[i]);
    unlink(outputs[i].c_str());
  }
  return results;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) throw std::runtime_error("cannot open folder " + path);
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // Sorted, so two listings compare equal whatever order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string CachedFile(const std::string& name) {
  const char* dir = std::getenv("KS_TEST_KEY_CACHE");
  if (!dir || !*dir) return std::string();
  mkdir(dir, 0700);
  return std::string(dir) + "/" + name;
}

void StoreInCache(const std::string& file, const std::string& cached) {
  // The copy goes to a name unique to this process and is renamed into place, so a parallel test
  // never reads a half-written entry; when the rename fails, the partial file is removed.
  const std::string partial = cached + ".partial." + std::to_string(getpid());
  WriteFile(partial, ReadFile(file));
  if (rename(partial.c_str(), cached.c_str()) != 0) unlink(partial.c_str());
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kstest.XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

static int RemoveEntry(const char* p, const struct stat*, int, struct FTW*) { return remove(p); }

// FTW_DEPTH removes each folder's contents before the folder, and FTW_PHYS removes links
// themselves instead of following them out of the tree.
TempDir::~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace testsupport
