// A point in time by which a database step must be done. It bounds the
// connect and login, the query and (for the activity query) the reading of
// the rows. ODBC time-outs are whole seconds; a deadline hands out what is
// left rounded up, so a short deadline never becomes "no time-out" (0).
#pragma once

#include <chrono>
#include <cstdint>

namespace marvok {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline After(std::chrono::milliseconds budget) { return Deadline(Clock::now() + budget, budget); }

  bool Passed() const { return Clock::now() >= at_; }
  // Whole seconds left, rounded up, at least 1: the value for ODBC time-out
  // attributes, where 0 would mean "wait for ever".
  uint64_t SecondsLeftForODBC() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
    if (left <= 0) return 1;
    return static_cast<uint64_t>((left + 999) / 1000);
  }
  std::chrono::milliseconds Budget() const { return budget_; }

 private:
  Deadline(Clock::time_point at, std::chrono::milliseconds budget) : at_(at), budget_(budget) {}
  Clock::time_point at_;
  std::chrono::milliseconds budget_;
};

}  // namespace marvok
