/*
 * Encodes bytes as unpadded base64url and decodes text in either base64 alphabet. The encoder
 * takes three bytes at a time as a 24-bit number and cuts it into four 6-bit digits; the decoder
 * gathers digits in a bit buffer and emits a byte whenever eight bits are there, with valueOf
 * mapping both alphabets to the same values.
 */
#include "oauth/base64url.h"

#include <cstdint>

namespace marvok {

namespace {

constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

// RFC 4648 section 5 without padding: a JWT's parts never carry "=".
std::string encodeBase64Url(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out += kUrl[v >> 18 & 63];
    out += kUrl[v >> 12 & 63];
    out += kUrl[v >> 6 & 63];
    out += kUrl[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    // The bytes 0xFB 0xFF give 0xFBFF00, so digits 62, 63 and 60: "-_8".
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kUrl[v >> 18 & 63];
    out += kUrl[v >> 12 & 63];
    if (rest == 2) out += kUrl[v >> 6 & 63];
  }
  return out;
}

namespace {

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decodeBase64Any(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One digit left over holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = valueOf(c);
    if (v < 0) return std::nullopt;
    // Old bits run off the top of acc without effect: at most the low 12 are read.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return out;
}

}  // namespace marvok
