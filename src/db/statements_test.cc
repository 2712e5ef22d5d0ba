// The statement texts themselves: what they must not hold to run alike on
// every SQL Server a site may have.
#include "db/statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvok {
namespace {

// The string literals of a T-SQL text ('...' with '' inside).
std::vector<std::string> stringLiterals(const std::string& sql) {
  std::vector<std::string> out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '\'') continue;
    std::string value;
    for (++i; i < sql.size(); ++i) {
      if (sql[i] == '\'' && i + 1 < sql.size() && sql[i + 1] == '\'') {
        value += '\'';
        ++i;
      } else if (sql[i] == '\'') {
        break;
      } else {
        value += sql[i];
      }
    }
    out.push_back(value);
  }
  return out;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A date or time written as a string is read by the session's date format,
// which the login language sets; the only string any statement may hold is
// STRING_SPLIT's separator.
TEST(Statements, HoldNoStringButTheSplitSeparator) {
  const std::vector<std::string> statements = {
      doorLookupSQL(), activitySQL(entranceSelect({})),
      activitySQL(entranceSelect({{"location", true}, {"siteobjectid", true}})),
      carrierSQL(carrierSelectList({{"lastname", true}, {"Ab]c", true}}))};
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    for (const std::string& literal : stringLiterals(sql)) EXPECT_EQ(literal, ",");
  }
}

// The activity statement computes only the ranking it reads and is compiled
// for each run's window (ties by door ID are shown against the test server).
TEST(Statements, ActivityRanksOnceAndRecompiles) {
  const std::string sql = activitySQL(entranceSelect({}));
  EXPECT_EQ(count(sql, "ROW_NUMBER()"), 1u);
  EXPECT_EQ(count(sql, "RANK()"), 0u);
  EXPECT_EQ(count(sql, "rnk_target_asc"), 2u);  // computed once, read once
  EXPECT_TRUE(sql.ends_with("\nOPTION (RECOMPILE);")) << sql;
}

}  // namespace
}  // namespace marvok
