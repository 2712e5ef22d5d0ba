#include "config/invisible_chars.h"

#include <fmt/format.h>

#include "base/text.h"

namespace marvok {

bool isInvisibleInName(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;  // controls, tab included
  switch (cp) {
    case 0x00A0:  // no-break space
    case 0x00AD:  // soft hyphen
    case 0x1680:  // ogham space mark
    case 0x180E:  // Mongolian vowel separator
    case 0x202F:  // narrow no-break space
    case 0x205F:  // medium mathematical space
    case 0x3000:  // ideographic space
    case 0xFEFF:  // zero-width no-break space (a byte-order mark)
    case 0xFFFD:  // what a byte that is not UTF-8 becomes
      return true;
    default: break;
  }
  return (cp >= 0x2000 && cp <= 0x200F)     // typographic spaces, zero-width characters, direction marks
         || (cp >= 0x2028 && cp <= 0x202E)  // line and paragraph separators, bidi embeddings
         || (cp >= 0x2060 && cp <= 0x2069);  // word joiner, invisible operators, bidi isolates
}

std::string invisibleCharName(char32_t cp) {
  const char* name = "an invisible character";
  if (cp == 0x09) name = "a tab";
  else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F && cp != 0x85)) name = "a control character";
  else if (cp == 0x85) name = "a next-line control character";
  else if (cp == 0xA0) name = "a no-break space";
  else if (cp == 0x202F) name = "a narrow no-break space";
  else if (cp == 0x200B) name = "a zero-width space";
  else if (cp == 0xFEFF) name = "a zero-width no-break space (byte-order mark)";
  else if (cp == 0x2028) name = "a line separator";
  else if (cp == 0x2029) name = "a paragraph separator";
  else if (cp == 0xFFFD) name = "a byte that is not UTF-8";
  else if ((cp >= 0x2000 && cp <= 0x200A) || cp == 0x1680 || cp == 0x205F || cp == 0x3000) name = "a special space";
  return fmt::format("U+{:04X} ({})", static_cast<uint32_t>(cp), name);
}

std::string invisibleCharCure(char32_t cp) {
  const bool looksLikeSpace = cp == 0xA0 || cp == 0x202F || cp == 0x1680 || cp == 0x205F || cp == 0x3000 ||
                              (cp >= 0x2000 && cp <= 0x200A);
  return looksLikeSpace ? "it looks like a space but is none; text copied from a web page or a document brings it"
                        : "it cannot be seen, and no driver expects it";
}

std::optional<FoundChar> findChar(std::string_view text, bool (*refused)(char32_t)) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = decodeUTF8(text, i, &cp);
    if (n == 0) return FoundChar{i, 0xFFFD};
    if (refused(cp)) return FoundChar{i, cp};
    i += n;
  }
  return std::nullopt;
}

namespace {

// The value with each refused character shown as <U+XXXX>.
std::string visibleForm(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    char32_t cp = 0;
    const size_t n = decodeUTF8(value, i, &cp);
    if (n == 0) {
      out += "<U+FFFD>";
      ++i;
      continue;
    }
    if (isInvisibleInName(cp)) out += fmt::format("<U+{:04X}>", static_cast<uint32_t>(cp));
    else out.append(value, i, n);
    i += n;
  }
  return out;
}

}  // namespace

namespace config_decode {

bool checkVisible(Decoder& d, const yaml::Node* n, std::string_view what) {
  if (n->kind != yaml::Node::Kind::Scalar) return true;
  const std::optional<FoundChar> found = findChar(n->value, isInvisibleInName);
  if (!found) return true;
  // A character written as itself is found in the file; one from an escape
  // ("\u00a0") is reported at the value's start.
  std::string written;
  appendUTF8(written, found->cp);
  size_t at = std::string::npos;
  if (found->cp != 0xFFFD && d.doc) {
    at = d.doc->text().find(written, n->sourceBegin);
    if (at != std::string::npos && at >= n->sourceEnd) at = std::string::npos;
  }
  const auto [line, column] = d.doc ? d.doc->position(at == std::string::npos ? n->sourceBegin : at)
                                    : std::pair<int, int>{n->line, 0};
  const std::string where = at == std::string::npos ? std::string() : fmt::format(" at column {}", column);
  const std::string cure = found->cp == 0xA0 || found->cp == 0x202F
                               ? "it looks like a space but is none; type a plain space in its place"
                               : "it cannot be seen; delete it";
  d.fail(line, fmt::format("{} '{}' has {}{}: {}", what, visibleForm(n->value),
                           invisibleCharName(found->cp), where, cure));
  return false;
}

}  // namespace config_decode
}  // namespace marvok
