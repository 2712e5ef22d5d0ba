/*
 * Converts text between UTF-8, UTF-16LE and Windows-1252, and reads and writes the integers and
 * counted strings of TDS messages. The conversions from UTF-8 share one decoder, which turns
 * malformed input into U+FFFD instead of failing. The reader's wider integers are built from its
 * single-byte read, so the bounds check there covers them too. A read past the end clears a flag
 * that no later read sets again, so a caller can parse several fields and test ok() once.
 */
#include "bytes.h"

namespace tdsserver {

namespace {

// Windows-1252 0x80..0x9F; 0 where undefined.
const uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Decodes one code point at s[*i]; invalid bytes decode as U+FFFD.
uint32_t nextCodePoint(std::string_view s, size_t* i) {
  unsigned char c = s[*i];
  // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
  // character.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  // The last continuation byte must lie inside the string. On malformed input only one byte is
  // skipped, so decoding resumes at the very next one.
  if (extra < 0 || *i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
    ++*i;
    return 0xFFFD;
  }
  // The shift keeps just the lead byte's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F,
  // giving 2, then 0x82, then 0x20AC.
  uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char n = s[*i + k];
    if ((n & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (n & 0x3F);
  }
  *i += extra + 1;
  return cp;
}

void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void ByteWriter::bVarchar(std::string_view utf8) {
  std::string u = utf16leFromUtf8(utf8);
  // 510 bytes are 255 units, the most a one-byte count can state.
  if (u.size() > 510) u.resize(510);
  u8(static_cast<uint8_t>(u.size() / 2));
  bytes(u);
}

void ByteWriter::usVarchar(std::string_view utf8) {
  std::string u = utf16leFromUtf8(utf8);
  // 131070 bytes are 65535 units, the limit of the two-byte count.
  if (u.size() > 131070) u.resize(131070);
  u16(static_cast<uint16_t>(u.size() / 2));
  bytes(u);
}

uint8_t ByteReader::u8() {
  if (pos_ + 1 > d_.size()) {
    ok_ = false;
    return 0;
  }
  return static_cast<uint8_t>(d_[pos_++]);
}

uint16_t ByteReader::u16() {
  // Read in its own statement because C++ does not fix the order in which the operands of | are
  // evaluated. The bytes 34 12 give 0x1234.
  uint16_t lo = u8();
  return static_cast<uint16_t>(lo | (u8() << 8));
}

uint16_t ByteReader::u16be() {
  uint16_t hi = u8();
  return static_cast<uint16_t>((hi << 8) | u8());
}

uint32_t ByteReader::u32() {
  uint32_t lo = u16();
  return lo | (static_cast<uint32_t>(u16()) << 16);
}

uint64_t ByteReader::u64() {
  uint64_t lo = u32();
  return lo | (static_cast<uint64_t>(u32()) << 32);
}

std::string_view ByteReader::bytes(size_t n) {
  // Comparing with what remains avoids an overflow in pos_ + n. A short read returns nothing and
  // moves to the end; the view otherwise points into the reader's input and must not outlive it.
  if (n > remaining()) {
    ok_ = false;
    pos_ = d_.size();
    return {};
  }
  auto out = d_.substr(pos_, n);
  pos_ += n;
  return out;
}

// The count is in UTF-16 units, hence twice as many bytes.
std::string ByteReader::bVarchar() { return utf8FromUtf16le(bytes(u8() * 2u)); }
std::string ByteReader::usVarchar() { return utf8FromUtf16le(bytes(u16() * 2u)); }

std::string utf16leFromUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {  // fast path
      out += static_cast<char>(c);
      out += '\0';
      ++i;
      continue;
    }
    uint32_t cp = nextCodePoint(s, &i);
    auto unit = [&](uint32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (cp >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and
      // lower bits 0x200 give DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

size_t utf16Units(std::string_view s) {
  size_t n = 0;
  // Uses the same decoder as utf16leFromUtf8, so the count is half the byte length of that result,
  // even for malformed text.
  for (size_t i = 0; i < s.size();) n += nextCodePoint(s, &i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string utf8FromUtf16le(std::string_view b) {
  std::string out;
  out.reserve(b.size() / 2);
  // An odd last byte is ignored.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t u = static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      uint32_t lo = static_cast<unsigned char>(b[i + 2]) | (static_cast<unsigned char>(b[i + 3]) << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        appendUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // Skips the low surrogate; the loop itself steps over the high one.
        i += 2;
        continue;
      }
    }
    appendUtf8(&out, u);
  }
  return out;
}

std::string cp1252FromUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = nextCodePoint(s, &i);
    // 0x80 to 0x9F are left out because Windows-1252 gives those bytes other characters. U+20AC,
    // for example, is found at index 0 and becomes 0x80.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
    out += mapped;
  }
  return out;
}

std::string utf8FromCp1252(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  for (unsigned char c : b) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD;
    appendUtf8(&out, cp);
  }
  return out;
}

}  // namespace tdsserver
