/*
 * Encodes bytes as base64 through one shared routine that appends to the caller's string. The
 * line-wrapping variant feeds it separate slices, and padding is added per call, so every slice
 * but the last must be a multiple of three bytes.
 */
#include "mail/base64.h"

#include <cstdint>

namespace marvok {

namespace {

void appendBase64(std::string& out, std::string_view data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Without the unsigned casts a byte of 0x80 or above could sign-extend and overwrite the other
    // bits.
    const uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                       static_cast<unsigned char>(data[i + 1]) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and "==", two give three characters and "=".
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

std::string encodeBase64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  appendBase64(out, data);
  return out;
}

void appendBase64Lines(std::string& out, std::string_view data) {
  // 57 input bytes make exactly one line of 76 characters, so each line is
  // encoded straight into `out` without a flat copy of the whole text.
  constexpr size_t kBytesPerLine = 57;
  const size_t encoded = (data.size() + 2) / 3 * 4;
  // Two more bytes per full line cover the CR LF: 100 input bytes give 136 characters and one
  // break, 138 in all.
  out.reserve(out.size() + encoded + encoded / 76 * 2);
  for (size_t i = 0; i < data.size(); i += kBytesPerLine) {
    if (i > 0) out += "\r\n";
    appendBase64(out, data.substr(i, kBytesPerLine));
  }
}

std::string encodeBase64Lines(std::string_view data) {
  std::string out;
  appendBase64Lines(out, data);
  return out;
}

}  // namespace marvok
