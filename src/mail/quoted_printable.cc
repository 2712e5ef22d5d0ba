#include "mail/quoted_printable.h"

namespace marvok {

namespace {

// Longest run of characters before a soft break; the "=" makes it 76.
constexpr size_t kMaxContent = 75;

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string encodeQuotedPrintable(std::string_view in) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  size_t lineLen = 0;

  auto append = [&](const char* piece, size_t n) {
    if (lineLen + n > kMaxContent) {
      out += "=\r\n";
      lineLen = 0;
    }
    out.append(piece, n);
    lineLen += n;
  };

  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (isLineBreak(c)) {
      // CR LF is one break; a lone CR or LF is one as well.
      if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
      out += "\r\n";
      lineLen = 0;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    const bool blank = c == ' ' || c == '\t';
    const bool endsLine = i + 1 == in.size() || isLineBreak(in[i + 1]);
    const bool literal = (b >= '!' && b <= '~' && b != '=') || (blank && !endsLine);
    if (literal) {
      append(&c, 1);
    } else {
      const char triplet[3] = {'=', kHex[b >> 4], kHex[b & 0x0F]};
      append(triplet, 3);
    }
  }
  return out;
}

}  // namespace marvok
