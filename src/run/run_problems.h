// What did not complete in a run that still ran to its end: the report file
// or workbook not saved, a mail not sent, old reports not deleted. Each step
// adds what it could not do; the closing line names them all and, with
// report.strictexit, the run's exit status says so.
#pragma once

#include <string>
#include <vector>

namespace marvok {

// The exit status of a completed run in which something did not complete,
// with report.strictexit (0 without it; 1 is a fatal stop, 2 wrong usage).
inline constexpr int kExitIncomplete = 3;

struct RunProblems {
  std::vector<std::string> NotCompleted;  // short phrases, e.g. "e-mail to a@x not sent"

  void add(std::string what) { NotCompleted.push_back(std::move(what)); }
  bool any() const { return !NotCompleted.empty(); }
  // "✅ Processing complete." or "⚠️ Processing complete with errors: " and
  // the phrases joined by "; ", ending in ".".
  std::string closingLine() const;
};

}  // namespace marvok
