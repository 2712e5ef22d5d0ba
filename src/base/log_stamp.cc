#include "base/log_stamp.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/log.h"

namespace marvok {

std::string_view LogStampCache::format(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  if (secs > since) secs -= seconds(1);  // floor, as formatLogTimestamp does
  const int millis = static_cast<int>(duration_cast<milliseconds>(since - secs).count());
  if (secs.count() != second_) {
    // A zone's offset changes only on whole seconds, so the local time of
    // one second is the local time of every instant in it.
    const std::string full = formatLogTimestamp(system_clock::time_point(secs));
    // Any int year fits: 11 characters at most, and 20 for the rest.
    size_ = std::min(full.size(), sizeof text_);
    std::memcpy(text_, full.data(), size_);
    second_ = secs.count();
  }
  char* ms = text_ + size_ - 3;
  ms[0] = static_cast<char>('0' + millis / 100);
  ms[1] = static_cast<char>('0' + millis / 10 % 10);
  ms[2] = static_cast<char>('0' + millis % 10);
  return std::string_view(text_, size_);
}

}  // namespace marvok
