// Drops the ranking columns (ROW_NUMBER/RANK/DENSE_RANK ... OVER) that a
// query's common table expressions compute but nothing reads. Each one costs
// SQLite a sort of the whole input; SQL Server's optimiser never computes
// them. A ranking cannot fail, so leaving it out changes no answer.
#pragma once

#include <cstddef>
#include <vector>

#include "lexer.h"

namespace tdsserver {

// The tokens [b, e) followed by an End token, without the unread ranking
// columns of the CTEs. CTEs with a column list, DISTINCT or a set operator,
// and queries with a `*` outside COUNT(*), are left as they are.
std::vector<Token> withoutUnreadRankings(const std::vector<Token>& t, size_t b, size_t e);

}  // namespace tdsserver
