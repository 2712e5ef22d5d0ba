// One line per event on standard error, so that tests can assert on what a
// client sent (logins, batches, RPC parameters, cancels).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tdsserver {

inline void logEvent(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Control characters escaped so that a multi-line statement stays on one line.
inline std::string oneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

}  // namespace tdsserver
