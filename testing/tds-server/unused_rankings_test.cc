// The ranking columns a query's CTEs compute but nothing reads are left out;
// everything else stays as written.
#include "unused_rankings.h"

#include <gtest/gtest.h>

#include <string>

namespace tdsserver {
namespace {

// Lexes the query, prunes it and joins the token texts with single spaces. Expected strings
// therefore have a space around each bracket and comma, whatever the spacing of the input.
std::string pruned(const std::string& sql) {
  LexResult lx = lex(sql);
  EXPECT_EQ(lx.error, "");
  // The last token is the lexer's own End, so the range stops before it; the function under test
  // adds an End again, which the next check confirms.
  std::vector<Token> out = withoutUnreadRankings(lx.tokens, 0, lx.tokens.size() - 1);
  EXPECT_EQ(out.back().type, Tok::End);
  std::string text;
  // Stops one short of the end to keep the End token out of the text.
  for (size_t i = 0; i + 1 < out.size(); ++i) text += (i ? " " : "") + out[i].text;
  return text;
}

// The first three cases remove a ranking from the middle of a list, two from its end, and one from
// the second CTE. The others must come back token for token, each for a different reason.
TEST(UnreadRankings, OnlyRankingsNothingReadsAreLeftOut) {
  // Each pair holds the query as a user would write it and the text that pruned must give for it.
  const struct {
    const char* sql;
    const char* want;
  } cases[] = {
      {"WITH r AS (SELECT a, ROW_NUMBER() OVER (PARTITION BY a ORDER BY b DESC) AS rn, b FROM t) SELECT a, b FROM r",
       "WITH r AS ( SELECT a , b FROM t ) SELECT a , b FROM r"},
      {"WITH r AS (SELECT a, RANK() OVER (ORDER BY a) rk, DENSE_RANK() OVER (ORDER BY b) AS dr FROM t) "
       "SELECT COUNT(*) FROM r",
       "WITH r AS ( SELECT a FROM t ) SELECT COUNT ( * ) FROM r"},
      {"WITH s AS (SELECT 1 AS x), r AS (SELECT a, ROW_NUMBER() OVER (ORDER BY a) AS rn FROM t) SELECT a FROM r",
       "WITH s AS ( SELECT 1 AS x ) , r AS ( SELECT a FROM t ) SELECT a FROM r"},
      // Read by the query: kept.
      {"WITH r AS (SELECT a, ROW_NUMBER() OVER (ORDER BY a) AS rn FROM t) SELECT a FROM r WHERE rn = 1",
       "WITH r AS ( SELECT a , ROW_NUMBER ( ) OVER ( ORDER BY a ) AS rn FROM t ) SELECT a FROM r WHERE rn = 1"},
      // Not a bare ranking (it could be anything): kept.
      {"WITH r AS (SELECT a, CASE WHEN a > 1 THEN ROW_NUMBER() OVER (ORDER BY a) END AS z FROM t) SELECT a FROM r",
       "WITH r AS ( SELECT a , CASE WHEN a > 1 THEN ROW_NUMBER ( ) OVER ( ORDER BY a ) END AS z FROM t ) SELECT a FROM r"},
      // Columns that count: SELECT *, DISTINCT, a column list, a set operator, the only column.
      {"WITH r AS (SELECT a, ROW_NUMBER() OVER (ORDER BY a) AS rn FROM t) SELECT * FROM r",
       "WITH r AS ( SELECT a , ROW_NUMBER ( ) OVER ( ORDER BY a ) AS rn FROM t ) SELECT * FROM r"},
      {"WITH r AS (SELECT DISTINCT a, ROW_NUMBER() OVER (ORDER BY a) AS rn FROM t) SELECT a FROM r",
       "WITH r AS ( SELECT DISTINCT a , ROW_NUMBER ( ) OVER ( ORDER BY a ) AS rn FROM t ) SELECT a FROM r"},
      {"WITH r (a, rn) AS (SELECT a, ROW_NUMBER() OVER (ORDER BY a) FROM t) SELECT a FROM r",
       "WITH r ( a , rn ) AS ( SELECT a , ROW_NUMBER ( ) OVER ( ORDER BY a ) FROM t ) SELECT a FROM r"},
      {"WITH r AS (SELECT a, ROW_NUMBER() OVER (ORDER BY a) AS rn FROM t UNION ALL SELECT a, 1 FROM u) SELECT a FROM r",
       "WITH r AS ( SELECT a , ROW_NUMBER ( ) OVER ( ORDER BY a ) AS rn FROM t UNION ALL SELECT a , 1 FROM u ) "
       "SELECT a FROM r"},
      {"WITH r AS (SELECT ROW_NUMBER() OVER (ORDER BY a) AS rn FROM t) SELECT 1 FROM r",
       "WITH r AS ( SELECT ROW_NUMBER ( ) OVER ( ORDER BY a ) AS rn FROM t ) SELECT 1 FROM r"},
      // No CTE: nothing to do.
      {"SELECT a, ROW_NUMBER() OVER (ORDER BY a) AS rn FROM t", "SELECT a , ROW_NUMBER ( ) OVER ( ORDER BY a ) AS rn FROM t"},
  };
  for (const auto& k : cases) {
    // Puts the query into the message when a check fails, including the lexer check inside pruned,
    // since the loop runs all cases from the same lines.
    SCOPED_TRACE(k.sql);
    EXPECT_EQ(pruned(k.sql), k.want);
  }
}

}  // namespace
}  // namespace tdsserver
