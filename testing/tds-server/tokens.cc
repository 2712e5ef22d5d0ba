/*
 * Appends TDS response tokens to a ByteWriter, one token per call. Tokens that put a 16-bit length
 * ahead of variable content are built in a separate body first, because their size must be known
 * before the content is written. Nothing is kept between calls; the Wire argument settles the
 * widths that depend on the agreed TDS version.
 */
#include "tokens.h"

#include "tds_types.h"

namespace tdsserver {

void writeDone(ByteWriter* w, DoneToken token, uint16_t status, uint16_t curCmd, uint64_t rows, const Wire& wire) {
  w->u8(token);
  w->u16(status);
  w->u16(curCmd);
  // The width must match the agreed version: a client expecting the other one would read the
  // following token from the wrong byte.
  if (wire.longCounts()) w->u64(rows);
  else w->u32(static_cast<uint32_t>(rows));
}

void writeMessage(ByteWriter* w, bool info, int number, int severity, const std::string& text, int line) {
  ByteWriter body;
  body.u32(static_cast<uint32_t>(number));
  body.u8(1);  // state
  body.u8(static_cast<uint8_t>(severity));
  body.usVarchar(text);
  body.bVarchar("tds-test-server");
  body.bVarchar("");
  body.u32(static_cast<uint32_t>(line));
  w->u8(info ? 0xAB : 0xAA);
  w->u16(static_cast<uint16_t>(body.size()));
  w->bytes(body.data());
}

void writeEnvChange(ByteWriter* w, uint8_t type, const std::string& newValue, const std::string& oldValue) {
  ByteWriter body;
  body.u8(type);
  body.bVarchar(newValue);
  body.bVarchar(oldValue);
  w->u8(0xE3);
  w->u16(static_cast<uint16_t>(body.size()));
  w->bytes(body.data());
}

void writeCollationEnvChange(ByteWriter* w) {
  w->u8(0xE3);
  // Type byte, length of the new value, its 5 collation bytes and the zero length of the old
  // value: 8 in all.
  w->u16(1 + 1 + 5 + 1);
  w->u8(7);
  w->u8(5);
  w->bytes(std::string_view(kCollation, 5));
  w->u8(0);
}

void writeLoginAck(ByteWriter* w, uint32_t tdsVersion) {
  ByteWriter body;
  body.u8(1);  // SQL_TSQL
  body.u32be(tdsVersion);
  body.bVarchar("Microsoft SQL Server");
  body.u8(16), body.u8(0), body.u8(0x03), body.u8(0xE8);  // 16.0.1000
  w->u8(0xAD);
  w->u16(static_cast<uint16_t>(body.size()));
  w->bytes(body.data());
}

void writeColMetadata(ByteWriter* w, const std::vector<ResultColumn>& columns, const Wire& wire) {
  w->u8(0x81);
  w->u16(static_cast<uint16_t>(columns.size()));
  for (const auto& c : columns) {
    if (wire.major() >= 0x72) w->u32(0);  // user type
    else w->u16(0);
    uint16_t flags = 0x0008;  // updateable: unknown
    // A nullable column ends up with flags 0x0009.
    if (c.type.nullable) flags |= 0x0001;
    w->u16(flags);
    writeTypeInfo(w, c.type);
    w->bVarchar(c.name);
  }
}

void writeReturnStatus(ByteWriter* w, int32_t status) {
  w->u8(0x79);
  w->u32(static_cast<uint32_t>(status));
}

void writeReturnValue(ByteWriter* w, uint16_t ordinal, const std::string& name, int32_t value, const Wire& wire) {
  w->u8(0xAC);
  w->u16(ordinal);
  w->bVarchar(name);
  w->u8(0x01);  // output parameter
  if (wire.major() >= 0x72) w->u32(0);  // user type
  else w->u16(0);
  w->u16(0x0001);
  w->u8(0x26);  // INTN(4)
  // The first 4 is the largest size the type allows, the second the length of this value.
  w->u8(4);
  w->u8(4);
  w->u32(static_cast<uint32_t>(value));
}

}  // namespace tdsserver
