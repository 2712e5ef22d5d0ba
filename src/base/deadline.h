// A point in time by which a step that waits on a peer must be done: the
// database's connect, query and row reading, the mail server's replies.
// It hands out what is left in the units each waiting call takes, so that a
// dead or silent peer fails the step instead of hanging the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace marvok {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline After(std::chrono::milliseconds budget) { return Deadline(Clock::now() + budget, budget); }

  bool Passed() const { return Clock::now() >= at_; }
  // `budget` from now, but never later than this deadline; its texts name `budget`.
  Deadline Within(std::chrono::milliseconds budget) const;
  // The allowance the deadline was made from, for messages.
  std::chrono::milliseconds Budget() const { return budget_; }

  // Whole seconds left, rounded up, at least 1: the value for ODBC time-out
  // attributes, where 0 would mean "wait for ever".
  uint64_t SecondsLeftForODBC() const;
  // Milliseconds left, rounded up, never negative; suitable for poll().
  int PollMillis() const;
  // "timed out after 60 s" (or "... 250 ms" for budgets below a second).
  std::string TimeoutText() const;

 private:
  Deadline(Clock::time_point at, std::chrono::milliseconds budget) : at_(at), budget_(budget) {}
  Clock::time_point at_;
  std::chrono::milliseconds budget_;
};

}  // namespace marvok
