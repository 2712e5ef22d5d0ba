// RPC parameters as a client sends them: the date and time types exist only
// from TDS 7.3 on, and SQL Server refuses them from an older client.
#include "tds_types.h"

#include <gtest/gtest.h>

#include <string>

namespace tdsserver {
namespace {

// One RPC parameter named @P1: status 0, then the type byte and what follows it.
std::string param(std::string_view typeAndValue) {
  ByteWriter w;
  w.bVarchar("@P1");
  w.u8(0);
  w.bytes(typeAndValue);
  return w.data();
}

std::string le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(TdsParams, DateAndTimeTypesAreReadFromTds73OnAndRefusedBefore) {
  // 2026-12-14 22:00:00 UTC at +01:00, datetimeoffset(7).
  const std::string dto = std::string("\x2B\x07\x0A", 3) + le(22ULL * 3600 * 10000000, 5) +
                          le(static_cast<uint64_t>(daysFromCivil(2026, 12, 14) - daysFromCivil(1, 1, 1)), 3) + le(60, 2);
  const struct {
    std::string bytes;
    Kind kind;
    const char* hex;
  } cases[] = {
      {std::string("\x28\x00", 2), Kind::Date, "0x28"},
      {std::string("\x29\x07\x00", 3), Kind::Time, "0x29"},
      {std::string("\x2A\x07\x00", 3), Kind::DateTime2, "0x2A"},
      {dto, Kind::DateTimeOffset, "0x2B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string wire = param(c.bytes);
    SqlError error;
    ByteReader newer(wire);
    auto p = readParam(&newer, 3, /*dateTimeTypes=*/true, &error);
    ASSERT_TRUE(p.has_value()) << error.message;
    EXPECT_EQ(p->name, "@P1");
    EXPECT_EQ(p->type.kind, c.kind);
    EXPECT_EQ(newer.remaining(), 0u);

    ByteReader older(wire);
    EXPECT_FALSE(readParam(&older, 3, /*dateTimeTypes=*/false, &error).has_value());
    EXPECT_EQ(error.number, 8009);
    EXPECT_EQ(error.message, std::string("The incoming tabular data stream (TDS) remote procedure call (RPC) protocol "
                                         "stream is incorrect. Parameter 3 (\"@P1\"): Data type ") +
                                 c.hex + " is unknown.");
  }

  SqlError error;
  const std::string dtoWire = param(dto);
  ByteReader r(dtoWire);
  auto p = readParam(&r, 1, true, &error);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->value.s, "2026-12-14 22:00:00.0000000Z+01:00");  // stored as UTC with its offset

  // The types every TDS version has still arrive from an old client; a type
  // this server does not read is its own 8016.
  const std::string intN = param(std::string("\x26\x04\x04", 3) + le(42, 4));
  ByteReader old(intN);
  p = readParam(&old, 1, false, &error);
  ASSERT_TRUE(p.has_value()) << error.message;
  EXPECT_EQ(p->value.i, 42);
  const std::string udt = param(std::string("\xF0\x00", 2));
  ByteReader unknown(udt);
  EXPECT_FALSE(readParam(&unknown, 1, true, &error).has_value());
  EXPECT_EQ(error.number, 8016);
  EXPECT_EQ(error.message, "The incoming RPC request is malformed: parameter type 0xF0 is not supported by this test server");
}

}  // namespace
}  // namespace tdsserver
