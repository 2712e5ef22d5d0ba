// Encodes the input as quoted-printable and checks what a mail reader relies
// on: lines of at most 76 characters, only safe characters, no white space
// at a line end, and a decoding equal to the input with its line ends as CR LF.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/quoted_printable.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string enc = marvok::encodeQuotedPrintable(in);

  // Expected decoding: every LF, CR or CR LF of the input as CR LF.
  std::string want;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      want += "\r\n";
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (in[i] == '\n') {
      want += "\r\n";
    } else {
      want += in[i];
    }
  }

  std::string got;
  size_t lineStart = 0;
  for (size_t i = 0; i <= enc.size(); ++i) {
    const bool end = i == enc.size();
    if (!end && enc[i] != '\r') continue;
    if (!end && (i + 1 >= enc.size() || enc[i + 1] != '\n')) std::abort();  // CR only in CR LF
    const std::string line = enc.substr(lineStart, i - lineStart);
    if (line.size() > 76) std::abort();
    if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) std::abort();
    bool soft = false;
    for (size_t k = 0; k < line.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(line[k]);
      if (c == '=') {
        if (k + 1 == line.size()) {
          soft = true;
          break;
        }
        if (k + 2 >= line.size()) std::abort();  // a triplet split across lines
        const int hi = hexValue(line[k + 1]), lo = hexValue(line[k + 2]);
        if (hi < 0 || lo < 0) std::abort();
        got += static_cast<char>(hi * 16 + lo);
        k += 2;
      } else if ((c >= 33 && c <= 126) || c == ' ' || c == '\t') {
        got += static_cast<char>(c);
      } else {
        std::abort();
      }
    }
    if (end) {
      if (soft) std::abort();  // the encoder adds no break after the last line
      break;
    }
    if (!soft) got += "\r\n";
    lineStart = i + 2;
    ++i;
  }
  if (got != want) std::abort();
  return 0;
}
