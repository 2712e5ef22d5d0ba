/*
 * Translates SQL types and values to and from their TDS wire form, using the type codes and byte
 * helpers in the unnamed namespace. On the way out, writeTypeInfo describes a column and
 * writeValue then encodes each cell. Both must be given the same SqlType, because its nullability
 * and length decide whether a length byte or chunked framing is expected. On the way in, readParam
 * consumes one parameter's name, type description and value from the reader and returns them
 * together. Values whose in-memory form does not suit the target type go through castTo first, and
 * failures come back as a SqlError rather than as altered data.
 */
#include "tds_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tdsserver {

namespace {

// The codes ending in N are followed by a size byte and put a length byte before each value, so
// they can carry NULL. Plain codes such as kInt4 have neither, and their size follows from the
// code alone.
enum : uint8_t {
  kImage = 0x22, kText = 0x23, kGuid = 0x24, kIntN = 0x26, kDateN = 0x28, kTimeN = 0x29, kDateTime2N = 0x2A,
  kDateTimeOffsetN = 0x2B, kInt1 = 0x30, kBit = 0x32, kInt2 = 0x34, kInt4 = 0x38, kDateTim4 = 0x3A, kFlt4 = 0x3B,
  kMoney = 0x3C, kDateTime = 0x3D, kFlt8 = 0x3E, kNText = 0x63, kBitN = 0x68, kDecimalN = 0x6A, kNumericN = 0x6C,
  kFltN = 0x6D, kMoneyN = 0x6E, kDateTimN = 0x6F, kMoney4 = 0x7A, kInt8 = 0x7F, kBigVarBin = 0xA5,
  kBigVarChr = 0xA7, kBigBinary = 0xAD, kBigChar = 0xAF, kNVarChar = 0xE7, kNChar = 0xEF, kXml = 0xF1,
  kDecimalLegacy = 0x37, kNumericLegacy = 0x3F, kVarCharLegacy = 0x27, kCharLegacy = 0x2F, kVarBinLegacy = 0x25,
  kBinLegacy = 0x2D,
};

// Times of day are counted in ticks of 100 ns throughout, so a fraction has at most seven decimal
// digits.
constexpr int64_t kTicksPerSecond = 10000000;

// Counts one sign byte plus the magnitude. Precision 18 gives 9: a sign and 8 magnitude bytes,
// enough for 10^18 - 1.
int decimalBytes(int precision) { return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17; }
// Each width is large enough for a whole day at that scale. Scale 2 needs 8,640,000 units, which
// fits 3 bytes, and scale 7 needs 864,000,000,000, which fits 5.
int timeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// Emits the low n bytes, least significant first. Negative numbers cast to uint64_t keep their
// two's complement form when cut to n bytes.
void writeLE(ByteWriter* w, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) w->u8(static_cast<uint8_t>(v >> (8 * i)));
}

// Frames data as a total length, one chunk and a zero chunk length that ends the list. Empty data
// must skip the chunk, since its zero length would itself read as the terminator. NULL has a
// different header and is written by the caller.
void writePlp(ByteWriter* w, std::string_view data) {
  w->u64(data.size());
  if (!data.empty()) {
    w->u32(static_cast<uint32_t>(data.size()));
    w->bytes(data);
  }
  w->u32(0);
}

// Local wall clock / UTC parts of a value for a date-time column of kind k.
std::optional<DateTimeParts> dateTimeOf(const SqlType& t, const Value& v, std::optional<SqlError>* err) {
  // Points either at the caller's value or at the converted copy in c. That is why c is declared
  // outside the if block: src is still read after it.
  const Value* src = &v;
  Converted c;
  Shape want = t.kind == Kind::Date ? Shape::Date : t.kind == Kind::Time ? Shape::Time
               : t.kind == Kind::DateTimeOffset ? Shape::DateTimeOffset : Shape::DateTime;
  // Text already in the shape of the target type is parsed directly. Anything else, such as a
  // date-only string for a DateTime column, is first brought into that shape by castTo.
  if (v.type != Value::Type::Text || storedShape(v.s) != want) {
    c = castTo(v, t, "nvarchar");
    if (c.error) {
      *err = c.error;
      return std::nullopt;
    }
    src = &c.value;
  }
  auto p = parseDateTime(src->s);
  if (!p) *err = SqlError{241, "Conversion failed when converting date and/or time from character string."};
  return p;
}

// Drops digits beyond the scale instead of rounding. At scale 3 the unit is 10,000 ticks, so
// 12,345,678 ticks (1.2345678 s) become 1234 in 4 bytes.
void writeTime(ByteWriter* w, int64_t ticks, int scale) {
  int64_t unit = 1;
  for (int i = scale; i < 7; ++i) unit *= 10;
  writeLE(w, static_cast<uint64_t>(ticks / unit), timeBytes(scale));
}

// Gets the unscaled integer by printing x with exactly scale decimals, letting snprintf round, and
// then gathering the digits while skipping the point. For x = -12.5 and scale 2 the text is
// "-12.50", giving 1250 with negative set.
unsigned __int128 decimalMagnitude(double x, int scale, bool* negative) {
  // The largest double has 309 integer digits, so there is room for those, a sign, a point and 38
  // decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", scale, x);
  const char* p = buf;
  *negative = *p == '-';
  if (*negative) ++p;
  unsigned __int128 mag = 0;
  for (; *p; ++p)
    if (*p >= '0' && *p <= '9') mag = mag * 10 + static_cast<unsigned>(*p - '0');
  // A small negative such as -0.001 at scale 2 prints as "-0.00". Clearing the flag keeps a
  // negative zero off the wire.
  if (mag == 0) *negative = false;
  return mag;
}

// The result is zero-extended when n is below 8, so a caller reading a narrower signed number must
// extend the sign itself.
int64_t readLE(ByteReader* r, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(r->u8()) << (8 * i);
  return static_cast<int64_t>(v);
}

// The total is used just to recognise NULL, which is all ones. The length of the result comes from
// the chunks, so a sender may split the data in any way.
std::string readPlp(ByteReader* r, bool* isNull) {
  uint64_t total = r->u64();
  *isNull = total == 0xFFFFFFFFFFFFFFFFULL;
  std::string out;
  if (*isNull) return out;
  for (;;) {
    uint32_t chunk = r->u32();
    // The ok() test ends the loop when the input runs out before a terminating zero chunk arrives.
    if (chunk == 0 || !r->ok()) break;
    out.append(r->bytes(chunk));
  }
  return out;
}

}  // namespace

// A nullable column gets the N code and its size, while a NOT NULL one gets the bare code where
// such a code exists. writeValue makes the same choice from t.nullable when it decides whether to
// write a length byte. Changing one without the other would shift every byte that follows in the
// row.
void writeTypeInfo(ByteWriter* w, const SqlType& t) {
  const bool n = t.nullable;
  switch (t.kind) {
    case Kind::Bit: n ? (w->u8(kBitN), w->u8(1)) : w->u8(kBit); break;
    case Kind::TinyInt: n ? (w->u8(kIntN), w->u8(1)) : w->u8(kInt1); break;
    case Kind::SmallInt: n ? (w->u8(kIntN), w->u8(2)) : w->u8(kInt2); break;
    case Kind::Int: n ? (w->u8(kIntN), w->u8(4)) : w->u8(kInt4); break;
    case Kind::BigInt: n ? (w->u8(kIntN), w->u8(8)) : w->u8(kInt8); break;
    case Kind::Real: n ? (w->u8(kFltN), w->u8(4)) : w->u8(kFlt4); break;
    case Kind::Float: n ? (w->u8(kFltN), w->u8(8)) : w->u8(kFlt8); break;
    case Kind::Money: n ? (w->u8(kMoneyN), w->u8(8)) : w->u8(kMoney); break;
    case Kind::SmallMoney: n ? (w->u8(kMoneyN), w->u8(4)) : w->u8(kMoney4); break;
    case Kind::DateTime: n ? (w->u8(kDateTimN), w->u8(8)) : w->u8(kDateTime); break;
    case Kind::SmallDateTime: n ? (w->u8(kDateTimN), w->u8(4)) : w->u8(kDateTim4); break;
    case Kind::Decimal:
    case Kind::Numeric:
      // There is no bare form here, so the value has a length byte even in a NOT NULL column. The
      // same holds for the GUID and the newer date and time types.
      w->u8(t.kind == Kind::Decimal ? kDecimalN : kNumericN);
      w->u8(static_cast<uint8_t>(decimalBytes(t.precision)));
      w->u8(static_cast<uint8_t>(t.precision));
      w->u8(static_cast<uint8_t>(t.scale));
      break;
    case Kind::UniqueIdentifier: w->u8(kGuid), w->u8(16); break;
    case Kind::Date: w->u8(kDateN); break;
    case Kind::Time: w->u8(kTimeN), w->u8(static_cast<uint8_t>(t.scale)); break;
    case Kind::DateTime2: w->u8(kDateTime2N), w->u8(static_cast<uint8_t>(t.scale)); break;
    case Kind::DateTimeOffset: w->u8(kDateTimeOffsetN), w->u8(static_cast<uint8_t>(t.scale)); break;
    case Kind::Char: case Kind::VarChar: case Kind::NChar: case Kind::NVarChar: {
      bool wide = t.kind == Kind::NChar || t.kind == Kind::NVarChar;
      w->u8(t.kind == Kind::Char ? kBigChar : t.kind == Kind::VarChar ? kBigVarChr : t.kind == Kind::NChar ? kNChar : kNVarChar);
      // t.length counts characters but the wire wants bytes, so NVarChar(50) is announced as 100.
      // The value 0xFFFF announces chunked data, which writeValue must then produce through
      // writePlp.
      w->u16(t.length == kMaxLength ? 0xFFFF : static_cast<uint16_t>(t.length * (wide ? 2 : 1)));
      // The explicit length takes exactly five bytes, even if one of them is zero.
      w->bytes(std::string_view(kCollation, 5));
      break;
    }
    case Kind::Binary: case Kind::VarBinary:
      w->u8(t.kind == Kind::Binary ? kBigBinary : kBigVarBin);
      w->u16(t.length == kMaxLength ? 0xFFFF : static_cast<uint16_t>(t.length));
      break;
    case Kind::Text: case Kind::NText: case Kind::Image:
      w->u8(t.kind == Kind::Text ? kText : t.kind == Kind::NText ? kNText : kImage);
      // The NText limit is one lower to keep it even, since its characters are made of two-byte
      // units.
      w->u32(t.kind == Kind::NText ? 0x7FFFFFFE : 0x7FFFFFFF);
      if (t.kind != Kind::Image) w->bytes(std::string_view(kCollation, 5));
      w->u8(0);  // table name: no parts
      break;
    // The zero says that no schema follows. readParam tests the same byte on input.
    case Kind::Xml: w->u8(kXml), w->u8(0); break;
  }
}

// Writes one cell in the layout announced by writeTypeInfo. Returning nullopt means success; a
// SqlError means the value could not be represented in the column's type.
std::optional<SqlError> writeValue(ByteWriter* w, const SqlType& t, const Value& in) {
  const bool n = t.nullable;
  const bool isNull = in.isNull();
  // A NOT NULL column cannot be NULL on the wire; an outer join in a shape the
  // type resolver missed is reported rather than sent wrong.
  if (isNull && !n && !(t.kind == Kind::Decimal || t.kind == Kind::Numeric || isCharacter(t.kind) || isBinary(t.kind) ||
                        t.kind == Kind::UniqueIdentifier || t.kind == Kind::Date || t.kind == Kind::Time ||
                        t.kind == Kind::DateTime2 || t.kind == Kind::DateTimeOffset))
    return SqlError{515, "Cannot send NULL in a NOT NULL result column."};
  Value v;
  const Value* val = &in;
  // Makes val point at a value in the wanted storage form. A matching or NULL input is used in
  // place without a copy. Otherwise the cast result is parked in v, which lives as long as the
  // function, so val stays valid after the lambda returns.
  auto need = [&](Value::Type storage) -> std::optional<SqlError> {
    if (isNull || in.type == storage) return std::nullopt;
    Converted c = castTo(in, t, "nvarchar");
    if (c.error) return c.error;
    v = std::move(c.value);
    val = &v;
    return std::nullopt;
  };
  switch (t.kind) {
    case Kind::Bit: case Kind::TinyInt: case Kind::SmallInt: case Kind::Int: case Kind::BigInt: {
      if (auto e = need(Value::Type::Int)) return e;
      int size = t.kind == Kind::Bit || t.kind == Kind::TinyInt ? 1 : t.kind == Kind::SmallInt ? 2 : t.kind == Kind::Int ? 4 : 8;
      // A length of zero is how NULL is sent. A NOT NULL column has no length byte at all, and a
      // NULL for it was already refused above.
      if (n) w->u8(isNull ? 0 : static_cast<uint8_t>(size));
      if (!isNull) writeLE(w, static_cast<uint64_t>(val->type == Value::Type::Int ? val->i : 0), size);
      return std::nullopt;
    }
    case Kind::Real: case Kind::Float: {
      double d = 0;
      if (!isNull) {
        // Integers are widened directly and need no cast.
        if (in.type == Value::Type::Int) {
          d = static_cast<double>(in.i);
        } else {
          if (auto e = need(Value::Type::Real)) return e;
          d = val->d;
        }
      }
      int size = t.kind == Kind::Real ? 4 : 8;
      if (n) w->u8(isNull ? 0 : static_cast<uint8_t>(size));
      if (isNull) return std::nullopt;
      if (size == 4) {
        // Narrow to float first, then copy the bit pattern: the 4-byte form is a real float, not
        // half of a double.
        float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        w->u32(bits);
      } else {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        w->u64(bits);
      }
      return std::nullopt;
    }
    case Kind::Money: case Kind::SmallMoney: {
      int size = t.kind == Kind::Money ? 8 : 4;
      if (n) w->u8(isNull ? 0 : static_cast<uint8_t>(size));
      if (isNull) return std::nullopt;
      double d = in.type == Value::Type::Int ? static_cast<double>(in.i) : in.d;
      if (in.type != Value::Type::Int && in.type != Value::Type::Real) {
        Converted c = castTo(in, t, "nvarchar");
        if (c.error) return c.error;
        d = c.value.type == Value::Type::Int ? static_cast<double>(c.value.i) : c.value.d;
      }
      // Money travels as a whole number of ten-thousandths. Rounding matters because a product
      // such as 12.34 * 10000.0 may land just beside 123400, and truncation could then lose a
      // unit.
      int64_t units = std::llround(d * 10000.0);
      if (size == 8) {
        // The 8-byte form sends its high half first, although each half is little-endian. writeLE
        // over 8 bytes would swap the halves, and readParam joins them in this same order.
        w->u32(static_cast<uint32_t>(static_cast<uint64_t>(units) >> 32));
        w->u32(static_cast<uint32_t>(units & 0xFFFFFFFF));
      } else {
        w->u32(static_cast<uint32_t>(static_cast<int32_t>(units)));
      }
      return std::nullopt;
    }
    case Kind::Decimal: case Kind::Numeric: {
      if (isNull) {
        w->u8(0);
        return std::nullopt;
      }
      double d = in.type == Value::Type::Int ? static_cast<double>(in.i) : in.d;
      if (in.type != Value::Type::Int && in.type != Value::Type::Real) {
        Converted c = castTo(in, t, "nvarchar");
        if (c.error) return c.error;
        d = c.value.type == Value::Type::Int ? static_cast<double>(c.value.i) : c.value.d;
      }
      bool negative = false;
      // Integers at scale 0 bypass double, which cannot hold every whole number above 2^53;
      // 9007199254740993 would change by one. Negating in 128 bits also keeps the smallest int64_t
      // from overflowing.
      unsigned __int128 mag = in.type == Value::Type::Int && t.scale == 0
                                  ? static_cast<unsigned __int128>(in.i < 0 ? -static_cast<__int128>(in.i) : in.i)
                                  : decimalMagnitude(d, t.scale, &negative);
      if (in.type == Value::Type::Int && t.scale == 0) negative = in.i < 0;
      int size = decimalBytes(t.precision);
      w->u8(static_cast<uint8_t>(size));
      // The sign byte is 1 for zero or positive and 0 for negative, the reverse of the flag.
      w->u8(negative ? 0 : 1);
      // The sign has used one of the size bytes, so size - 1 remain for the magnitude, lowest byte
      // first.
      for (int i = 0; i < size - 1; ++i) w->u8(static_cast<uint8_t>(mag >> (8 * i)));
      return std::nullopt;
    }
    case Kind::UniqueIdentifier: {
      if (isNull) {
        w->u8(0);
        return std::nullopt;
      }
      std::string s = in.s;
      // Text of 36 characters is taken as the dashed form that the fixed offsets below rely on.
      // Other input is cast into that form.
      if (in.type != Value::Type::Text || s.size() != 36) {
        Converted c = castTo(in, t, "nvarchar");
        if (c.error) return c.error;
        s = c.value.s;
      }
      auto hexByte = [&](size_t at) { return static_cast<uint8_t>(std::stoi(s.substr(at, 2), nullptr, 16)); };
      w->u8(16);
      // The offsets pick hex pairs from the text. The first three groups are sent with their bytes
      // reversed and the last two in reading order, so 00112233-4455-6677-8899-... starts 33 22 11
      // 00 55 44 77 66 88 99.
      for (size_t at : {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34}) w->u8(hexByte(at));
      return std::nullopt;
    }
    case Kind::DateTime: case Kind::SmallDateTime: {
      int size = t.kind == Kind::DateTime ? 8 : 4;
      if (n) w->u8(isNull ? 0 : static_cast<uint8_t>(size));
      if (isNull) return std::nullopt;
      std::optional<SqlError> err;
      auto p = dateTimeOf(t, in, &err);
      if (!p) return err;
      // The older types count days from 1900-01-01, so the day number is rebased. It can be
      // negative for DateTime, which is sent as a signed 32-bit number.
      int64_t days = p->days - daysFromCivil(1900, 1, 1);
      if (size == 8) {
        // Converts ticks to units of 1/300 second, with the added half second's worth of ticks
        // giving rounding to the nearest unit. For 0.003 s, 30,000 * 300 + 5,000,000 is
        // 14,000,000, which divides down to 1.
        int64_t units = (p->ticks * 300 + kTicksPerSecond / 2) / kTicksPerSecond;
        w->u32(static_cast<uint32_t>(static_cast<int32_t>(days)));
        w->u32(static_cast<uint32_t>(units));
      } else {
        // The short form holds an unsigned day number and whole minutes, so seconds are dropped.
        w->u16(static_cast<uint16_t>(days));
        w->u16(static_cast<uint16_t>(p->ticks / (60 * kTicksPerSecond)));
      }
      return std::nullopt;
    }
    case Kind::Date: case Kind::Time: case Kind::DateTime2: case Kind::DateTimeOffset: {
      if (isNull) {
        w->u8(0);
        return std::nullopt;
      }
      std::optional<SqlError> err;
      auto p = dateTimeOf(t, in, &err);
      if (!p) return err;
      int tb = timeBytes(t.scale);
      switch (t.kind) {
        // Unlike the older types, the day number goes out without rebasing, in three bytes.
        case Kind::Date: w->u8(3); writeLE(w, static_cast<uint64_t>(p->days), 3); break;
        case Kind::Time: w->u8(static_cast<uint8_t>(tb)); writeTime(w, p->ticks, t.scale); break;
        case Kind::DateTime2:
          // The length covers the time part plus three date bytes, and the time must come first.
          // At scale 7 that is 5 + 3 = 8.
          w->u8(static_cast<uint8_t>(tb + 3));
          writeTime(w, p->ticks, t.scale);
          writeLE(w, static_cast<uint64_t>(p->days), 3);
          break;
        default:
          // Two more bytes hold the signed offset in minutes, so scale 7 gives a length of 10.
          w->u8(static_cast<uint8_t>(tb + 5));
          writeTime(w, p->ticks, t.scale);
          writeLE(w, static_cast<uint64_t>(p->days), 3);
          w->u16(static_cast<uint16_t>(static_cast<int16_t>(p->offsetMinutes)));
      }
      return std::nullopt;
    }
    case Kind::Char: case Kind::VarChar: case Kind::NChar: case Kind::NVarChar: case Kind::Text: case Kind::NText:
    case Kind::Xml: case Kind::Binary: case Kind::VarBinary: case Kind::Image: {
      std::string data;
      if (!isNull) {
        Value::Type storage = isBinary(t.kind) ? Value::Type::Blob : Value::Type::Text;
        if (auto e = need(storage)) return e;
        // Fixed-width types need the cast even when the storage form already matches, because the
        // cast does the padding. If need() has already converted the value, val no longer points
        // at in and a second cast is avoided.
        if ((t.kind == Kind::Char || t.kind == Kind::NChar || t.kind == Kind::Binary) && val == &in) {
          Converted c = castTo(in, t, "nvarchar");  // pads to the declared width
          if (c.error) return c.error;
          v = std::move(c.value);
          val = &v;
        }
        // Text is held as UTF-8 and re-encoded for the column, so byte lengths must be taken from
        // data and not from val->s.
        data = isBinary(t.kind) ? val->s : isUnicode(t.kind) ? utf16leFromUtf8(val->s) : cp1252FromUtf8(val->s);
      }
      // For these variable-length kinds the condition mirrors the 0xFFFF length in writeTypeInfo.
      // Xml has no length field there and is sent in chunks regardless of t.length.
      bool plp = t.kind == Kind::Xml || (t.length == kMaxLength && (t.kind == Kind::VarChar || t.kind == Kind::NVarChar ||
                                                                    t.kind == Kind::VarBinary));
      if (plp) {
        // All ones in the total length marks NULL, which keeps it distinct from an empty value
        // with total 0.
        if (isNull) w->u64(0xFFFFFFFFFFFFFFFFULL);
        else writePlp(w, data);
      } else if (t.kind == Kind::Text || t.kind == Kind::NText || t.kind == Kind::Image) {
        if (isNull) {
          w->u8(0);
        } else {
          // These types start with the length of a text pointer. Zero there means NULL, so a real
          // value needs a pointer even though its bytes are just filler.
          w->u8(16);
          w->bytes(std::string(16, '\0'));  // text pointer
          w->bytes(std::string(8, '\0'));   // timestamp
          w->u32(static_cast<uint32_t>(data.size()));
          w->bytes(data);
        }
      } else if (isNull) {
        // Here NULL is 0xFFFF, since a length of 0 is a valid empty string.
        w->u16(0xFFFF);
      } else {
        // The limit is in bytes, after encoding: NVarChar(10) allows 20. Longer data is cut to the
        // size announced for the column.
        size_t max = t.length * (t.kind == Kind::NChar || t.kind == Kind::NVarChar ? 2 : 1);
        if (data.size() > max) data.resize(max);
        w->u16(static_cast<uint16_t>(data.size()));
        w->bytes(data);
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {
// Formats a type code for the error messages in readParam, for example 0x29.
std::string hexByte(uint8_t b) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", b);
  return hex;
}
}  // namespace

// Reads name, status, type code, type details and value in wire order, so each branch must consume
// exactly its own bytes or the next parameter would start in the wrong place. A NULL leaves the
// value as default-constructed. With dateTimeTypes false, the four newer date and time types are
// refused; index is used just to name the parameter in that message.
std::optional<WireParam> readParam(ByteReader* r, int index, bool dateTimeTypes, SqlError* error) {
  WireParam p;
  p.name = r->bVarchar();
  uint8_t status = r->u8();
  p.output = status & 1;
  uint8_t type = r->u8();
  SqlType& t = p.type;
  // Nullable is the starting assumption and is cleared below for the bare codes, which have no way
  // to express NULL.
  t.nullable = true;
  Value& v = p.value;
  auto fixed = [&](Kind k, int size) {
    t.kind = k;
    return size;
  };
  int size = 0;  // for fixed and N types: the value's length byte
  switch (type) {
    case kInt1: size = fixed(Kind::TinyInt, 1); break;
    case kBit: size = fixed(Kind::Bit, 1); break;
    case kInt2: size = fixed(Kind::SmallInt, 2); break;
    case kInt4: size = fixed(Kind::Int, 4); break;
    case kInt8: size = fixed(Kind::BigInt, 8); break;
    case kFlt4: size = fixed(Kind::Real, 4); break;
    case kFlt8: size = fixed(Kind::Float, 8); break;
    case kMoney: size = fixed(Kind::Money, 8); break;
    case kMoney4: size = fixed(Kind::SmallMoney, 4); break;
    case kDateTime: size = fixed(Kind::DateTime, 8); break;
    case kDateTim4: size = fixed(Kind::SmallDateTime, 4); break;
    // A size of -1 sends every other code on to the second switch, where the size is read from the
    // stream.
    default: size = -1;
  }
  // Shared by the bare codes and the N codes. It relies on t.kind being set already and on len
  // being the actual value length.
  auto readFixed = [&](int len) {
    switch (t.kind) {
      case Kind::Bit: case Kind::TinyInt: case Kind::SmallInt: case Kind::Int: case Kind::BigInt: {
        int64_t x = readLE(r, len);
        // readLE does not extend the sign, so the bytes FE FF arrive as 65534 and become -2 here.
        // TinyInt is unsigned and stays in 0 to 255.
        if (len == 2) x = static_cast<int16_t>(x);
        if (len == 4) x = static_cast<int32_t>(x);
        if (t.kind == Kind::TinyInt || t.kind == Kind::Bit) x &= 0xFF;
        v = Value::ofInt(x);
        break;
      }
      case Kind::Real: case Kind::Float: {
        if (len == 4) {
          uint32_t bits = r->u32();
          float f;
          std::memcpy(&f, &bits, 4);
          v = Value::ofReal(f);
        } else {
          uint64_t bits = r->u64();
          double d;
          std::memcpy(&d, &bits, 8);
          v = Value::ofReal(d);
        }
        break;
      }
      case Kind::Money: case Kind::SmallMoney: {
        int64_t units;
        if (len == 8) {
          // The high half comes first. Declarators in one declaration are evaluated left to right,
          // so hi is read before lo.
          uint64_t hi = r->u32(), lo = r->u32();
          units = static_cast<int64_t>((hi << 32) | lo);
        } else {
          units = static_cast<int32_t>(r->u32());
        }
        v = Value::ofReal(units / 10000.0);
        break;
      }
      case Kind::DateTime: case Kind::SmallDateTime: {
        int64_t days, ticks;
        if (len == 8) {
          days = static_cast<int32_t>(r->u32());
          // Turns 1/300-second units back into ticks, adding half the divisor to round to the
          // nearest. One unit gives 10,000,150 / 300 = 33,333 ticks.
          ticks = (static_cast<int64_t>(r->u32()) * kTicksPerSecond + 150) / 300;
        } else {
          days = r->u16();
          // Minutes times 60 fits an int, and the multiplication by the 64-bit constant then
          // widens the result before it grows large.
          ticks = r->u16() * 60 * kTicksPerSecond;
        }
        // Dates are kept as text, so the day number is first moved back from the 1900 base to the
        // one the formatter expects.
        v = Value::ofText(formatDateTime(days + daysFromCivil(1900, 1, 1), ticks));
        break;
      }
      default: break;
    }
  };
  if (size > 0) {
    t.nullable = false;
    readFixed(size);
    return r->ok() ? std::optional<WireParam>(p) : std::nullopt;
  }
  switch (type) {
    case kIntN: case kBitN: case kFltN: case kMoneyN: case kDateTimN: {
      uint8_t max = r->u8();
      // The declared size picks the kind, while the separate length byte below says whether a
      // value is present. An Int sent as NULL has max 4 and len 0.
      if (type == kIntN) t.kind = max == 1 ? Kind::TinyInt : max == 2 ? Kind::SmallInt : max == 4 ? Kind::Int : Kind::BigInt;
      if (type == kBitN) t.kind = Kind::Bit;
      if (type == kFltN) t.kind = max == 4 ? Kind::Real : Kind::Float;
      if (type == kMoneyN) t.kind = max == 4 ? Kind::SmallMoney : Kind::Money;
      if (type == kDateTimN) t.kind = max == 4 ? Kind::SmallDateTime : Kind::DateTime;
      if (t.kind == Kind::Money) t.precision = 19, t.scale = 4;
      if (t.kind == Kind::SmallMoney) t.precision = 10, t.scale = 4;
      uint8_t len = r->u8();
      if (len) readFixed(len);
      break;
    }
    case kGuid: {
      r->u8();
      t.kind = Kind::UniqueIdentifier;
      uint8_t len = r->u8();
      if (len == 16) {
        // The sixteen raw bytes are passed as a blob, and castTo produces the stored form.
        Converted c = castTo(Value::ofBlob(std::string(r->bytes(16))), t);
        v = c.value;
      } else {
        // Consumes whatever was announced, which is nothing for NULL, to keep the reader aligned.
        r->bytes(len);
      }
      break;
    }
    case kDecimalN: case kNumericN: case kDecimalLegacy: case kNumericLegacy: {
      r->u8();
      t.kind = type == kDecimalN || type == kDecimalLegacy ? Kind::Decimal : Kind::Numeric;
      t.precision = r->u8();
      t.scale = r->u8();
      uint8_t len = r->u8();
      if (len) {
        bool positive = r->u8() == 1;
        unsigned __int128 mag = 0;
        for (int i = 0; i < len - 1; ++i) mag |= static_cast<unsigned __int128>(r->u8()) << (8 * i);
        // The magnitude is unscaled: 1250 with scale 2 gives 12.5.
        double d = static_cast<double>(mag) / std::pow(10.0, t.scale);
        // Whole numbers below 2^62 fit int64_t and stay exact. Larger ones, and those with a
        // scale, become doubles.
        if (t.scale == 0 && mag < (static_cast<unsigned __int128>(1) << 62))
          v = Value::ofInt(positive ? static_cast<int64_t>(mag) : -static_cast<int64_t>(mag));
        else
          v = Value::ofReal(positive ? d : -d);
      }
      break;
    }
    case kDateN: case kTimeN: case kDateTime2N: case kDateTimeOffsetN: {
      if (!dateTimeTypes) {
        *error = {8009, "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is "
                        "incorrect. Parameter " + std::to_string(index) + " (\"" + p.name + "\"): Data type " + hexByte(type) +
                        " is unknown."};
        return std::nullopt;
      }
      t.kind = type == kDateN ? Kind::Date : type == kTimeN ? Kind::Time : type == kDateTime2N ? Kind::DateTime2 : Kind::DateTimeOffset;
      // A date has no scale byte on the wire, so reading one here would swallow its length byte.
      t.scale = type == kDateN ? 0 : r->u8();
      uint8_t len = r->u8();
      if (len) {
        int tb = timeBytes(t.scale);
        int64_t unit = 1;
        // The reverse of writeTime: at scale 3 the unit is 10,000, so 1234 becomes 12,340,000
        // ticks.
        for (int i = t.scale; i < 7; ++i) unit *= 10;
        int64_t ticks = 0, days = 0;
        // The reads must run in the order time, days, offset. The offset is read last, as part of
        // building the text.
        if (type != kDateN) ticks = readLE(r, tb) * unit;
        if (type != kTimeN) days = readLE(r, 3);
        if (type == kDateN) v = Value::ofText(formatDate(days));
        else if (type == kTimeN) v = Value::ofText(formatTime(ticks));
        else if (type == kDateTime2N) v = Value::ofText(formatDateTime(days, ticks));
        else v = Value::ofText(formatDateTimeOffset(days, ticks, static_cast<int16_t>(r->u16())));
      }
      break;
    }
    case kBigVarChr: case kBigChar: case kNVarChar: case kNChar: case kBigVarBin: case kBigBinary:
    case kVarCharLegacy: case kCharLegacy: case kVarBinLegacy: case kBinLegacy: {
      bool legacy = type == kVarCharLegacy || type == kCharLegacy || type == kVarBinLegacy || type == kBinLegacy;
      // Legacy codes use one-byte lengths, both here and before the value, so they cannot reach
      // the 0xFFFF that marks chunked data.
      int max = legacy ? r->u8() : r->u16();
      bool wide = type == kNVarChar || type == kNChar;
      bool binary = type == kBigVarBin || type == kBigBinary || type == kVarBinLegacy || type == kBinLegacy;
      t.kind = type == kBigVarChr || type == kVarCharLegacy ? Kind::VarChar : type == kBigChar || type == kCharLegacy ? Kind::Char
               : type == kNVarChar ? Kind::NVarChar : type == kNChar ? Kind::NChar
               : type == kBigVarBin || type == kVarBinLegacy ? Kind::VarBinary : Kind::Binary;
      // Converts the byte limit to characters for wide types, the opposite of writeTypeInfo: 100
      // bytes become NVarChar(50).
      t.length = max == 0xFFFF ? kMaxLength : wide ? max / 2 : max;
      if (!binary) r->bytes(5);  // collation
      std::string data;
      bool isNull = false;
      if (max == 0xFFFF) {
        data = readPlp(r, &isNull);
      } else {
        int len = legacy ? r->u8() : r->u16();
        isNull = legacy ? len == 0 && false : len == 0xFFFF;
        if (!isNull) data = std::string(r->bytes(len));
      }
      if (!isNull)
        v = binary ? Value::ofBlob(data) : Value::ofText(wide ? utf8FromUtf16le(data) : utf8FromCp1252(data));
      break;
    }
    case kText: case kNText: case kImage: {
      // The declared maximum is discarded. The value has a plain four-byte length and, unlike the
      // column form in writeValue, no text pointer or timestamp.
      r->u32();
      if (type != kImage) r->bytes(5);
      t.kind = type == kText ? Kind::Text : type == kNText ? Kind::NText : Kind::Image;
      uint32_t len = r->u32();
      // All ones means NULL, so a length of 0 remains an empty value.
      if (len != 0xFFFFFFFF) {
        std::string data(r->bytes(len));
        v = type == kImage ? Value::ofBlob(data) : Value::ofText(type == kNText ? utf8FromUtf16le(data) : utf8FromCp1252(data));
      }
      break;
    }
    case kXml: {
      t.kind = Kind::Xml;
      // When a schema is named, its three strings are read and dropped so that the reader stands
      // at the data.
      if (r->u8()) {  // schema info
        r->bVarchar();
        r->bVarchar();
        r->usVarchar();
      }
      bool isNull = false;
      std::string data = readPlp(r, &isNull);
      if (!isNull) v = Value::ofText(utf8FromUtf16le(data));
      break;
    }
    // The length of an unknown type cannot be determined, so the parameters after it could not be
    // found either. The request is refused instead of skipping one value.
    default:
      *error = {8016, "The incoming RPC request is malformed: parameter type " + hexByte(type) +
                          " is not supported by this test server"};
      return std::nullopt;
  }
  // The branches above do not test each read. Truncation is caught here once, before a partly
  // filled parameter can be returned.
  if (!r->ok()) {
    *error = {8016, "The incoming RPC request is malformed: truncated parameter"};
    return std::nullopt;
  }
  return p;
}

}  // namespace tdsserver
