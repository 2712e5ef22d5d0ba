// Starting and stopping helper processes in tests: servers that announce
// "listening on 127.0.0.X:PORT" on their first output line, and programs run
// to completion with their output captured. Every process started here is
// stopped when its owner goes out of scope, on every path.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace marvok::testing {

struct ProcessOptions {
  std::string workDir;                 // empty: inherit
  std::vector<std::string> extraEnv;   // "NAME=value" entries added to the environment
  std::string stderrFile;              // empty: a temporary file owned by the process object
};

// A server process that prints its ready line first.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts argv and waits (up to `timeout`) for "listening on 127.0.0.X:PORT".
  // Returns false and fills *error when the process exits or times out first.
  bool Start(const std::vector<std::string>& argv, const ProcessOptions& opts, std::string* error,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int port() const { return port_; }
  // The loopback address it listens on, as announced ("127.0.0.1").
  const std::string& host() const { return host_; }
  pid_t pid() const { return pid_; }
  // Started and not yet stopped.
  bool running() const { return pid_ > 0; }
  // Everything the server wrote on standard error so far.
  std::string StderrText() const;
  // SIGTERM, then SIGKILL after kStopGrace; returns the exit status (or -1).
  int Stop();
  static constexpr std::chrono::seconds kStopGrace{60};

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int port_ = 0;
  std::string host_;
  std::string stderrPath_;
  bool ownsStderr_ = false;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or timed out
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs argv to completion (killing it after `timeout`) and captures its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& opts,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace marvok::testing
