/*
 * Scans the text once from left to right, and the current character, with at most one more,
 * decides the kind of token. Order matters among the tests: comments, N'..' and 0x come before the
 * operator, identifier and number cases that would otherwise take their first character. The first
 * error ends the scan, but an End token is still appended, so a parser can rely on finding one.
 */
#include "lexer.h"

#include <cctype>

namespace tdsserver {

namespace {

// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool identPart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c >= 0x80; }

}  // namespace

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isWord(const Token& t, std::string_view word) {
  // A bracketed or quoted name is never a keyword: [select] is a QuotedIdent and fails here. Equal
  // lengths also keep t.text[i] in range below.
  if (t.type != Tok::Ident || t.text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(t.text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

bool isOp(const Token& t, std::string_view op) { return t.type == Tok::Op && t.text == op; }

LexResult lex(std::string_view s) {
  LexResult r;
  int line = 1;
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    r.error = why;
    r.errorLine = line;
  };
  while (i < s.size() && r.error.empty()) {
    unsigned char c = s[i];
    if (c == '\n') {
      ++line, ++i;
      continue;
    }
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) {
        fail("unterminated comment");
        break;
      }
      // The jump to the end skips the newline case above, so the comment's lines are counted here.
      for (size_t j = i; j < end; ++j) line += s[j] == '\n';
      i = end + 2;
      continue;
    }
    Token t;
    t.line = line;
    t.offset = i;
    if ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'') {
      t.type = Tok::NString;
      ++i;
      // Lets the string case below handle both kinds; t.offset still points at the N.
      c = '\'';
    }
    if (c == '\'') {
      if (t.type != Tok::NString) t.type = Tok::String;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '\'') {
          // A doubled quote stands for one quote and does not end the string: 'it''s' yields it's.
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            t.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (s[i] == '\n') ++line;
        t.text += s[i++];
      }
      if (!closed) {
        // Reports the line where the string opened, since by now the count has run on to the end
        // of the text.
        line = t.line;
        fail("Unclosed quotation mark after the character string '" + t.text + "'.");
      }
    } else if (c == '[' || c == '"') {
      char close = c == '[' ? ']' : '"';
      t.type = Tok::QuotedIdent;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == close) {
          if (i + 1 < s.size() && s[i + 1] == close) {
            t.text += close;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        t.text += s[i++];
      }
      if (!closed) fail("Unclosed quotation mark before the character string '" + t.text + "'.");
    } else if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      // The text holds only the digits: 0x1F gives "1F", and a bare 0x gives an empty text.
      t.type = Tok::Binary;
      i += 2;
      while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) t.text += s[i++];
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // A sign is not part of the number: -1.5e-3 becomes the operator "-" and the number
      // "1.5e-3".
      t.type = Tok::Number;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) t.text += s[i++];
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        t.text += s[i++];
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) t.text += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) t.text += s[i++];
      }
    } else if (c == '@') {
      t.type = Tok::Variable;
      ++i;
      if (i < s.size() && s[i] == '@') {
        t.type = Tok::SysVar;
        ++i;
      }
      t.text = "@";
      if (t.type == Tok::SysVar) t.text += '@';
      while (i < s.size() && identPart(static_cast<unsigned char>(s[i]))) t.text += s[i++];
    } else if (identStart(c)) {
      t.type = Tok::Ident;
      while (i < s.size() && identPart(static_cast<unsigned char>(s[i]))) t.text += s[i++];
    } else {
      t.type = Tok::Op;
      static const char* kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||", "::", "+=", "-=", "*=", "/="};
      for (const char* two : kTwo)
        if (s.substr(i, 2) == two) t.text = two;
      // Any other character becomes a one-character operator, so i always advances and rejecting
      // it is left to the parser.
      if (t.text.empty()) t.text = std::string(1, static_cast<char>(c));
      i += t.text.size();
    }
    r.tokens.push_back(std::move(t));
  }
  Token end;
  end.type = Tok::End;
  end.line = line;
  end.offset = s.size();
  r.tokens.push_back(end);
  return r;
}

}  // namespace tdsserver
