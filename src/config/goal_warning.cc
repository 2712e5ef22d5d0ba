/*
 * Words a requireddays outside 1 to goback as one warning line and returns an empty string for any
 * value inside it.
 */
#include "config/goal_warning.h"

#include <fmt/format.h>

namespace marvok {

std::string goalWarning(const QueryConfig& q, int64_t goback) {
  if (q.RequiredDays == 0) {
    return fmt::format("⚠️ query.requireddays is not set (or 0): every employee meets the presence goal; set the "
                       "number of present days needed (1 to {})",
                       goback);
  }
  if (q.RequiredDays < 0) {
    return fmt::format("⚠️ query.requireddays is {}: every employee meets the presence goal; set the number of "
                       "present days needed (1 to {})",
                       q.RequiredDays, goback);
  }
  // Equality passes: with a window of 7 days, 7 gives no warning and 8 does, because presence on
  // all seven days can still be reached.
  if (q.RequiredDays > goback) {
    return fmt::format("⚠️ query.requireddays ({}) is above gobackdays ({}): no employee can meet the presence "
                       "goal; set it to {} or less",
                       q.RequiredDays, goback, goback);
  }
  return "";
}

}  // namespace marvok
