#include "tool_test_util.h"

namespace kstest {

std::string Bin(const std::string& name) { return std::string(KS_APP_BIN) + "/" + name; }

RunResult RunTool(const std::vector<std::string>& argv, const std::string& cwd, Channel channel,
              const std::vector<std::string>& env) {
  // env(1) adds the variables; sh only routes the channels, the program and
  // its arguments reach exec unchanged as "$@".
  std::vector<std::string> full = {"/usr/bin/env"};
  full.insert(full.end(), env.begin(), env.end());
  if (channel != Channel::kBoth) {
    full.push_back("/bin/sh");
    full.push_back("-c");
    full.push_back(channel == Channel::kStdout ? "exec \"$@\" 2>/dev/null" : "exec \"$@\" 2>&1 1>/dev/null");
    full.push_back("sh");
  }
  full.insert(full.end(), argv.begin(), argv.end());
  return testsupport::RunProgram(full, cwd);
}

SignalledRun RunAndSignalWhenReady(const std::vector<std::string>& argv, const std::string& fifo, int signum,
                                   const std::string& cwd) {
  static const char kDriver[] = R"(
import os, signal, subprocess, sys, threading
fifo, sig, cwd, argv = sys.argv[1], int(sys.argv[2]), sys.argv[3] or None, sys.argv[4:]
os.mkfifo(fifo)
run = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
def on_end():
    # A program that ends without writing the line: an empty line of our
    # own ends the wait for it.
    run.wait()
    open(fifo, 'w').close()
threading.Thread(target=on_end, daemon=True).start()
with open(fifo) as f:
    ready = f.readline().strip()
if run.poll() is None:
    run.send_signal(sig)
try:
    out = run.communicate(timeout=30)[0].decode(errors='replace')
    status = run.returncode if run.returncode >= 0 else 128 - run.returncode
except subprocess.TimeoutExpired:
    os.killpg(run.pid, signal.SIGKILL)
    out, status = run.communicate()[0].decode(errors='replace'), -1
print(status)
print(ready)
sys.stdout.write(out)
)";
  std::vector<std::string> args = {fifo, std::to_string(signum), cwd};
  args.insert(args.end(), argv.begin(), argv.end());
  const RunResult r = Python(kDriver, args);
  SignalledRun result;
  const size_t first = r.output.find('\n'), second = r.output.find('\n', first + 1);
  if (r.status != 0 || second == std::string::npos) {
    result.output = r.output;
    return result;
  }
  result.status = std::stoi(r.output.substr(0, first));
  result.ready = r.output.substr(first + 1, second - first - 1);
  result.output = r.output.substr(second + 1);
  return result;
}

}  // namespace kstest
