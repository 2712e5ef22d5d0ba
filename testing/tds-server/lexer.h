// Splits T-SQL text into tokens: identifiers (bare, [bracketed] with "]]"
// escapes, "quoted"), strings ('..' and N'..'), numbers, 0x binary literals,
// @variables, @@functions and operators. Comments are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tdsserver {

enum class Tok { Ident, QuotedIdent, String, NString, Number, Binary, Variable, SysVar, Op, End };

struct Token {
  Tok type = Tok::End;
  std::string text;  // identifier name (unescaped), string value (unescaped), operator, number
  int line = 1;
  size_t offset = 0;  // byte offset in the source
};

struct LexResult {
  std::vector<Token> tokens;  // always ends with a Tok::End token
  std::string error;          // empty when the text was fully understood
  int errorLine = 0;
};

LexResult lex(std::string_view sql);

// Case-insensitive comparison of a bare identifier or keyword token.
bool isWord(const Token& t, std::string_view word);
bool isOp(const Token& t, std::string_view op);
std::string lowerAscii(std::string_view s);

}  // namespace tdsserver
