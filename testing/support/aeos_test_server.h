// Test helpers for the database tests: the SQL Server test server loaded
// with the AEOS-like data set, a run log in a temporary directory, and a
// time zone set for one test.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok::dbtest {

inline constexpr const char* kUser = "marvok";
inline constexpr const char* kPassword = "Pa55-w0rd!";

inline std::string fixturePath() { return std::string(MARVOK_SOURCE_DIR) + "/testing/aeos-fixture/small.sql"; }

inline std::string connectionString(int port, const std::string& password = kPassword) {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(port) + ";Database=aeosdb;UID=" + kUser +
         ";PWD=" + password + ";TDS_Version=7.4";
}

#ifdef MARVOK_TDS_TEST_SERVER
// The test server with the data set, a user and a password, and `extra`
// options (faults, compatibility level). Stopped by its destructor; a server
// that does not exit with status 0 fails the test.
class AeosServer {
 public:
  // Returns "" or why it did not start.
  std::string Start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {MARVOK_TDS_TEST_SERVER, "--data", fixturePath(), "--port", "0",
                                     "--user", kUser, "--password", kPassword};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string error;
    if (!proc_.Start(argv, {}, &error)) return error.empty() ? "server did not start" : error;
    return "";
  }
  int port() const { return proc_.port(); }
  std::string ConnectionString() const { return connectionString(proc_.port()); }
  // Stops the server, so that everything it logged is on disk, and returns it.
  std::string StopAndLog() {
    proc_.Stop();
    return proc_.StderrText();
  }

 private:
  testing::CheckedServerProcess proc_;
};
#endif

// The run log of one test, in its own directory.
class ScopedRunLog {
 public:
  ScopedRunLog() { ok_ = openLogFile(dir_.file(kLogFileName)).ok(); }
  ~ScopedRunLog() { closeLogFile(); }
  bool ok() const { return ok_; }
  std::string Text() const { return dir_.read(kLogFileName); }

 private:
  testing::TempDir dir_;
  bool ok_ = false;
};

using testing::ScopedTZ;

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace marvok::dbtest
