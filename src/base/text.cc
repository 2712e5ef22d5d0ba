#include "base/text.h"

#include "base/text_case.h"

namespace marvok {

// REQUIRES: i < s.size(), since the first byte is read unchecked. *cp is written only when the
// result is not 0. For the bytes C3 96, 0x03 << 6 | 0x16 gives 0xD6, length 2.
size_t decodeUTF8(std::string_view s, size_t i, char32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const size_t n = s.size() - i;
  const unsigned char c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // Lead bytes C0 and C1 could only spell values below 0x80, which must take one byte, so the
  // range starts at C2.
  if (c >= 0xC2 && c <= 0xDF && n >= 2 && cont(i + 1)) {
    *cp = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && n >= 3 && cont(i + 1) && cont(i + 2)) {
    char32_t v = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    // Refuses values that fit in two bytes (E0 80 80 would be 0) and the surrogates, which are not
    // characters.
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && n >= 4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    char32_t v = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    if (v < 0x10000 || v > 0x10FFFF) return 0;
    *cp = v;
    return 4;
  }
  return 0;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
      continue;
    }
    char32_t cp;
    size_t n = decodeUTF8(s, i, &cp);
    if (n == 0) {
      // Advancing by a single byte lets decoding resume at the next valid character.
      out += s[i++];
      continue;
    }
    // The lower case may take a different number of bytes, so out can differ in length from s.
    appendUTF8(out, lowerCodePoint(cp));
    i += n;
  }
  return out;
}

namespace {

// Where simple case folding differs from the lower case of the system's
// tables: letters that are already lower case but fold to another one
// (CaseFolding.txt, status C and S).
char32_t foldCodePoint(char32_t cp) {
  switch (cp) {
    case 0x00B5: return 0x03BC;  // micro sign -> mu
    case 0x017F: return 0x0073;  // long s -> s
    case 0x0345: return 0x03B9;  // combining ypogegrammeni -> iota
    case 0x03C2: return 0x03C3;  // final sigma -> sigma
    case 0x03D0: return 0x03B2;
    case 0x03D1: return 0x03B8;
    case 0x03D5: return 0x03C6;
    case 0x03D6: return 0x03C0;
    case 0x03F0: return 0x03BA;
    case 0x03F1: return 0x03C1;
    case 0x03F5: return 0x03B5;
    case 0x1C80: return 0x0432;
    case 0x1C81: return 0x0434;
    case 0x1C82: return 0x043E;
    case 0x1C83: return 0x0441;
    case 0x1C84: case 0x1C85: return 0x0442;
    case 0x1C86: return 0x044A;
    case 0x1C87: return 0x0463;
    case 0x1C88: return 0xA64B;
    case 0x1E9B: return 0x1E61;
    case 0x1E9E: return 0x00DF;  // capital sharp s -> sharp s
    case 0x1FBE: return 0x03B9;
    default: break;
  }
  // Cherokee folds to its capital letters.
  if (cp >= 0x13F8 && cp <= 0x13FD) return cp - 8;
  if (cp >= 0xAB70 && cp <= 0xABBF) return cp - 0xAB70 + 0x13A0;
  return lowerCodePoint(cp);
}

}  // namespace

std::string foldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t n = decodeUTF8(s, i, &cp);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    appendUTF8(out, foldCodePoint(cp));
    i += n;
  }
  return out;
}

bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    size_t n = decodeUTF8(s, begin, &cp);
    if (n == 0 || !isUnicodeSpace(cp)) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    size_t n = decodeUTF8(s, start, &cp);
    // The length check catches stray continuation bytes: in "a", space, 0x80 the step back lands
    // on the space, whose one byte ends before end, so nothing is trimmed.
    if (n == 0 || start + n != end || !isUnicodeSpace(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace marvok
