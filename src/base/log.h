// The run log (marvok-log.txt): one time-stamped line per message, written at
// once with a single write so that a run that dies leaves its trace on disk.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/log_stamp.h"
#include "base/status.h"
#include "base/version.h"

namespace marvok {

inline constexpr const char* kLogFileName = "marvok-log.txt";

// Owns the descriptor of the open run log; -1 is the sink that drops messages.
class LogFile {
 public:
  explicit LogFile(int fd) : fd_(fd) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  int fd() const { return fd_; }
  // Reused from line to line, so that a line costs no allocation and its
  // stamp no local-time conversion of its own.
  LogStampCache& stamp() { return stamp_; }
  std::string& lineBuffer() { return line_; }

 private:
  int fd_;
  LogStampCache stamp_;
  std::string line_;
};

// Creates (or truncates) the run log at `path` and makes it the run's log.
Status openLogFile(const std::string& path);
// Closes the run's log; later messages go to standard error as "not initialized".
void closeLogFile();
// Makes the run's log a sink that drops every message: for a mode that must
// leave the last run's log as it is and keep standard error free of log
// lines. closeLogFile() ends it.
void discardLogMessages();
// Whether openLogFile(path) could open an existing run log, checked without
// creating, truncating or writing it. A missing log is no error: it would
// be created, which depends on its folder only.
Status checkLogFileWritable(const std::string& path);

// "[YYYY-MM-DD HH:MM:SS.mmm] message\n" with the current local time.
void logToFile(std::string_view message);

// The time stamp in the log's format; milliseconds are cut, not rounded.
std::string formatLogTimestamp(std::chrono::system_clock::time_point t);

// The banner on `out` and the startup information block in the run log.
void printStartupBanner(std::ostream& out);

}  // namespace marvok
