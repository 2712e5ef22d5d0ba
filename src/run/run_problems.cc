/*
 * Words a run's last line from its collected problems.
 */
#include "run/run_problems.h"

#include "base/text.h"

namespace marvok {

std::string RunProblems::closingLine() const {
  if (!any()) return "✅ Processing complete.";
  // Phrases "a" and "b" end as "a; b."
  return "⚠️ Processing complete with errors: " + join(NotCompleted, "; ") + ".";
}

}  // namespace marvok
