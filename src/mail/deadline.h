// A point in time by which a network step must be done, so that a dead or
// silent mail server fails the step instead of hanging the run.
#pragma once

#include <chrono>
#include <string>

namespace marvok {

struct Deadline {
  std::chrono::steady_clock::time_point At;
  std::chrono::milliseconds Limit{0};  // the allowance it was made from, for messages

  static Deadline after(std::chrono::milliseconds limit) {
    return Deadline{std::chrono::steady_clock::now() + limit, limit};
  }
  // Milliseconds left, rounded up, never negative; suitable for poll().
  int pollMillis() const;
  // "timed out after 60 s" (or "... 250 ms" for limits below a second).
  std::string timeoutText() const;
};

}  // namespace marvok
