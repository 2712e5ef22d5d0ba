// The database section: the connection string, handed to the driver as it
// is and therefore checked for what would make it differ from what the
// administrator sees in the file.
#include <string>
#include <string_view>

#include "base/text.h"
#include "config/invisible_chars.h"
#include "config/secret_comment.h"
#include "config/sections.h"

namespace marvok::config_decode {

using yaml::Node;

namespace {

// The offset in `source` (a double-quoted scalar as written) of the first
// escape that stands for something other than what it shows, npos when
// there is none. \\ and \" mean what they show; a backslash at the end of
// a line joins it to the next, as one can see.
size_t firstChangingEscape(std::string_view source) {
  for (size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] != '\\') continue;
    const char next = source[i + 1];
    if (next != '\\' && next != '"' && next != '\n' && next != '\r') return i;
    ++i;
  }
  return std::string_view::npos;
}

// Control characters, U+00A0 and the line and paragraph separators (the
// results of \t, \N, \_, \L and \P, or the same characters pasted), and
// the zero-width space, U+FEFF and the narrow no-break space that text
// copied from a document brings. A value that is not UTF-8 at all counts
// too (U+FFFD).
bool hasUnwanted(const std::string& s, char32_t* found) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = decodeUTF8(s, i, &cp);
    if (n == 0) {
      *found = 0xFFFD;
      return true;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0x200B ||
        cp == 0xFEFF || cp == 0x202F) {
      *found = cp;
      return true;
    }
    i += n;
  }
  return false;
}

// The connection string goes to the driver as it is; what would make it
// differ from what the administrator sees in the file is refused, naming
// the line and column but never showing the value.
void decodeConnectionString(Decoder& d, const Node* n, std::string* out) {
  d.decodeString(n, out);
  if (n->kind != Node::Kind::Scalar) return;
  warnCommentAfterSecret(d, n, "database.connectionstring");
  // Inside double quotes a backslash starts an escape: "Server=SRV01\SQLEXPRESS"
  // does not parse, and \t, \N, \x41, \u00e9, \/ or "\ " silently become
  // other characters in a server name or password.
  if (n->style == Node::Style::DoubleQuoted) {
    if (const size_t at = firstChangingEscape(d.doc->source(*n)); at != std::string_view::npos) {
      const auto [line, column] = d.doc->position(n->sourceBegin + at);
      return d.fail(line, fmt::format("database.connectionstring is in double quotes and has a backslash escape at "
                                    "column {}, which YAML turns into another character (\\t, \\x41, \\u00e9, "
                                    "\\/ and the like): write the connection string in single quotes, where a "
                                    "backslash stays a backslash",
                                    column));
    }
  }
  char32_t cp = 0;
  if (!hasUnwanted(*out, &cp)) return;
  if (cp == '\n') {
    return d.fail(n->line, "database.connectionstring spans more than one line: write it on one line, in single quotes");
  }
  // Not from an escape, so the character is in the file as it is.
  std::string written;
  appendUTF8(written, cp);
  const size_t at = d.doc->text().find(written, n->sourceBegin);
  const auto [line, column] = d.doc->position(at == std::string::npos ? n->sourceBegin : at);
  const std::string where = at == std::string::npos ? std::string() : fmt::format(" at column {}", column);
  d.fail(line, fmt::format("database.connectionstring has {}{}: delete it ({})", invisibleCharName(cp), where,
                         invisibleCharCure(cp)));
}


constexpr KeyRule<DatabaseConfig> kDatabaseRules[] = {
    {"connectionstring",
     [](Decoder& d, const Node* v, DatabaseConfig* out) { decodeConnectionString(d, v, &out->ConnectionString); }},
};

}  // namespace

void decodeDatabase(Decoder& d, const Node* n, Config* cfg) {
  d.decodeSection<DatabaseConfig>(n, "DatabaseConfig", kDatabaseRules, &cfg->Database);
}

std::vector<std::string_view> databaseKeys() { return keyNames<DatabaseConfig>(kDatabaseRules); }

}  // namespace marvok::config_decode
