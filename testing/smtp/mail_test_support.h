// Helpers shared by the e-mail tests: paths of the SMTP test tools, test
// certificates, a run log in a temporary directory and scoped environment
// variables. Header-only; included by the tests of src/mail.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok::testing {

// Debian's own interpreter, which has python3-aiosmtpd, whatever comes first on PATH.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

inline std::string smtpToolPath(const std::string& name) {
  return std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/" + name;
}

inline std::string readWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// The command lines the scripted SMTP server recorded (--record), in order.
inline std::vector<std::string> commandsIn(const std::string& record) {
  std::vector<std::string> out;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("C: ", 0) == 0) out.push_back(line.substr(3));
    else if (line == "C:") out.push_back("");  // an empty line, as sent after a 334 challenge
  }
  return out;
}

// Generates the test CA and certificates (see make_test_certs.sh) into `dir`;
// returns an error text, empty on success.
inline std::string makeTestCerts(const std::string& dir) {
  ProcessResult r = runProcess({"/bin/sh", smtpToolPath("make_test_certs.sh"), dir}, {});
  if (r.exitCode != 0) return "make_test_certs.sh failed: " + r.err;
  return "";
}

// Sets (or, with nullptr, removes) an environment variable for one scope.

// The run log opened in a temporary file for one test, closed at the end.
class ScopedRunLog {
 public:
  explicit ScopedRunLog(const TempDir& dir) : path_(dir.file("marvok-log.txt")) { ok_ = openLogFile(path_).ok(); }
  ~ScopedRunLog() { closeLogFile(); }
  ScopedRunLog(const ScopedRunLog&) = delete;
  ScopedRunLog& operator=(const ScopedRunLog&) = delete;

  bool ok() const { return ok_; }
  // The logged messages without their time stamps, one per line.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::istringstream in(readWholeFile(path_));
    for (std::string line; std::getline(in, line);) {
      const size_t close = line.find("] ");
      out.push_back(line.rfind("[", 0) == 0 && close != std::string::npos ? line.substr(close + 2) : line);
    }
    return out;
  }
  std::string text() const { return readWholeFile(path_); }

 private:
  std::string path_;
  bool ok_ = false;
};

}  // namespace marvok::testing
