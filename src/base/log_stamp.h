// The run log's time stamp, made cheaply for logs of millions of lines: the
// local-time conversion and the date and time digits are redone only when
// the clock enters another second; within a second only the milliseconds
// change.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace marvok {

class LogStampCache {
 public:
  // The same text as formatLogTimestamp(t); valid until the next call.
  std::string_view format(std::chrono::system_clock::time_point t);

 private:
  static constexpr int64_t kNone = INT64_MIN;
  int64_t second_ = kNone;  // the whole second text_ holds
  char text_[40] = {};      // "YYYY-MM-DD HH:MM:SS.mmm"
  size_t size_ = 0;
};

}  // namespace marvok
