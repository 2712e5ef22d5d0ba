// Little-endian byte building and bounds-checked parsing for TDS messages,
// and the text encodings TDS uses: UTF-16LE for n-types and names, the
// column collation's code page (Windows-1252) for char/varchar/text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tdsserver {

class ByteWriter {
 public:
  void u8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
  void u16be(uint16_t v) { u8(v >> 8), u8(v & 0xFF); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void u32be(uint32_t v) { u16be(v >> 16), u16be(v & 0xFFFF); }
  void u64(uint64_t v) { u32(v & 0xFFFFFFFF), u32(v >> 32); }
  void bytes(std::string_view b) { buf_.append(b); }
  // Name-like strings: B_VARCHAR (1-byte count) and US_VARCHAR (2-byte count) of UTF-16 units.
  void bVarchar(std::string_view utf8);
  void usVarchar(std::string_view utf8);
  void patch16(size_t pos, uint16_t v) {
    buf_[pos] = static_cast<char>(v & 0xFF);
    buf_[pos + 1] = static_cast<char>(v >> 8);
  }
  size_t size() const { return buf_.size(); }
  std::string& data() { return buf_; }

 private:
  std::string buf_;
};

class ByteReader {
 public:
  ByteReader(std::string_view data) : d_(data) {}  // NOLINT: implicit by design
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return d_.size() - pos_; }
  void seek(size_t p) {
    if (p > d_.size()) ok_ = false;
    else pos_ = p;
  }
  uint8_t u8();
  uint16_t u16();
  uint16_t u16be();
  uint32_t u32();
  uint64_t u64();
  std::string_view bytes(size_t n);
  std::string bVarchar();   // UTF-8
  std::string usVarchar();  // UTF-8

 private:
  std::string_view d_;
  size_t pos_ = 0;
  bool ok_ = true;
};

std::string utf16leFromUtf8(std::string_view utf8);
std::string utf8FromUtf16le(std::string_view bytes);
size_t utf16Units(std::string_view utf8);
std::string cp1252FromUtf8(std::string_view utf8);  // unmappable characters become '?'
std::string utf8FromCp1252(std::string_view bytes);

}  // namespace tdsserver
