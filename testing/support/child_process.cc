/*
 * Starts child processes in process groups of their own and waits for them, killing those that
 * outlast a deadline. Servers and one-off programs both go through spawn(), which sets up
 * environment, standard streams and working directory. A server's standard output is a pipe, read
 * just up to the ready line that gives host and port; a one-off program writes to files that are
 * read back once it has ended.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace marvok::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::string makeTempFile() {
  char tmpl[] = "/tmp/marvok-child-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd >= 0) ::close(fd);
  return tmpl;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Forks and execs argv with stdout to outFd and stderr to errPath.
pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& opts, int outFd, const std::string& errPath) {
  // An added variable replaces an inherited one of the same name: with two,
  // the child would see the first.
  auto sameName = [](const std::string& a, const std::string& b) {
    // The comparison includes the '=': for TZ=UTC it covers three characters, so an inherited
    // TZDIR=/x stays. An entry without '=' replaces nothing.
    const size_t eq = a.find('=');
    return eq != std::string::npos && b.compare(0, eq + 1, a, 0, eq + 1) == 0;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& x : opts.extraEnv) replaced = replaced || sameName(x, *e);
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& x : opts.extraEnv) env.push_back(x);
  // The pointers lead into env, which must not change from here on. The lists are built before
  // fork() because the child of a threaded process must not rely on allocating memory.
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child.
  setpgid(0, 0);
  int devnull = ::open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // dup2() clears close-on-exec on the copy, so a server keeps the pipe as descriptor 1 while the
  // original ends close at execve().
  dup2(outFd, 1);
  int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errFd >= 0) dup2(errFd, 2);
  if (!opts.workDir.empty() && chdir(opts.workDir.c_str()) != 0) _exit(126);
  // execve() does not search PATH, so argv[0] has to be a path. _exit() leaves alone the exit
  // handlers and stdio buffers copied from the parent.
  execve(argp[0], argp.data(), envp.data());
  _exit(127);
}

// Waits for pid until the deadline; returns true when it exited.
bool waitUntil(pid_t pid, Clock::time_point deadline, int* status) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    usleep(5000);
  }
}

int decodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ServerProcess::~ServerProcess() {
  Stop();
  if (ownsStderr_ && !stderrPath_.empty()) unlink(stderrPath_.c_str());
}

bool ServerProcess::Start(const std::vector<std::string>& argv, const ProcessOptions& opts, std::string* error,
                          std::chrono::milliseconds timeout) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  ownsStderr_ = opts.stderrFile.empty();
  stderrPath_ = ownsStderr_ ? makeTempFile() : opts.stderrFile;
  // The parent's copy of the write end has to be closed right after this. While it is open, read()
  // cannot report end of file when the server dies, and Start() would wait out its whole timeout.
  pid_ = spawn(argv, opts, fds[1], stderrPath_);
  ::close(fds[1]);
  stdoutFd_ = fds[0];
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  // Read the first line.
  std::string line;
  const auto deadline = Clock::now() + timeout;
  // Reading one byte at a time lets poll() enforce the deadline even on a half-written line, and
  // takes nothing beyond the newline.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      *error = "timed out waiting for the ready line; stderr: " + StderrText();
      Stop();
      return false;
    }
    pollfd p{stdoutFd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char c;
    ssize_t n = ::read(stdoutFd_, &c, 1);
    if (n <= 0) {
      *error = "server exited before its ready line; stderr: " + StderrText();
      Stop();
      return false;
    }
    line += c;
  }
  // Test servers listen on loopback addresses only: 127.x.y.z or [::1].
  const std::string prefix = "listening on ";
  const size_t colon = line.rfind(':');
  const bool v6 = line.rfind(prefix + "[::1]:", 0) == 0;
  if ((line.rfind(prefix + "127.", 0) != 0 && !v6) || colon == std::string::npos) {
    *error = "unexpected first line: " + line;
    Stop();
    return false;
  }
  host_ = v6 ? "::1" : line.substr(prefix.size(), colon - prefix.size());
  port_ = std::atoi(line.c_str() + colon + 1);
  return true;
}

std::string ServerProcess::StderrText() const { return stderrPath_.empty() ? "" : readFile(stderrPath_); }

// A second call finds pid_ at -1, signals nothing and returns -1, so the destructor may follow an
// explicit Stop().
int ServerProcess::Stop() {
  int result = -1;
  if (pid_ > 0) {
    int status = 0;
    kill(pid_, SIGTERM);
    // Every server of ours exits at once on SIGTERM; the bound is for a
    // machine so loaded that "at once" takes seconds.
    if (!waitUntil(pid_, Clock::now() + kStopGrace, &status)) {
      // The negative pid addresses the whole group; the plain one still reaches a child that has
      // not yet run setpgid().
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    } else {
      // Anything the server left behind in its process group goes too.
      kill(-pid_, SIGKILL);
    }
    result = decodeStatus(status);
    pid_ = -1;
  }
  // Closed after the server has ended, so that output written during its shutdown does not meet a
  // broken pipe.
  if (stdoutFd_ >= 0) {
    ::close(stdoutFd_);
    stdoutFd_ = -1;
  }
  return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& opts,
                         std::chrono::milliseconds timeout) {
  ProcessResult res;
  // Files rather than pipes: a program with much output cannot block on a full pipe while
  // waitUntil() merely waits.
  const std::string outPath = makeTempFile();
  const std::string errPath = opts.stderrFile.empty() ? makeTempFile() : opts.stderrFile;
  int outFd = ::open(outPath.c_str(), O_WRONLY | O_TRUNC);
  pid_t pid = spawn(argv, opts, outFd, errPath);
  ::close(outFd);
  int status = 0;
  if (pid > 0) {
    if (!waitUntil(pid, Clock::now() + timeout, &status)) {
      res.timedOut = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    // If fork() failed, exitCode keeps its default of -1 with timedOut false.
    res.exitCode = res.timedOut ? -1 : decodeStatus(status);
  }
  res.out = readFile(outPath);
  res.err = readFile(errPath);
  unlink(outPath.c_str());
  if (opts.stderrFile.empty()) unlink(errPath.c_str());
  return res;
}

}  // namespace marvok::testing
