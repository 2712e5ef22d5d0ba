// Writers for the TDS response tokens the server sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "sql_type.h"

namespace tdsserver {

enum DoneStatus : uint16_t {
  kDoneFinal = 0x00, kDoneMore = 0x01, kDoneError = 0x02, kDoneCount = 0x10, kDoneAttn = 0x20, kDoneSrvError = 0x100,
};
enum DoneToken : uint8_t { kDone = 0xFD, kDoneProc = 0xFE, kDoneInProc = 0xFF };
constexpr uint16_t kCmdSelect = 0xC1;

// What differs on the wire by the TDS version the login agreed on: TDS 7.1
// has 2-byte user types and 4-byte DONE row counts; NBCROW and the date/time
// types came with 7.3, the (max) types with 7.2.
struct Wire {
  uint32_t tdsVersion = 0x74000004;
  int major() const { return static_cast<int>(tdsVersion >> 24); }  // 0x71 .. 0x74
  bool longCounts() const { return major() >= 0x72; }
  bool hasMaxTypes() const { return major() >= 0x72; }
  bool hasDateTimeTypes() const { return major() >= 0x73; }
};

struct ResultColumn {
  std::string name;
  SqlType type;
};

void writeDone(ByteWriter* w, DoneToken token, uint16_t status, uint16_t curCmd, uint64_t rows, const Wire& wire = {});
// ERROR (info = false) or INFO token.
void writeMessage(ByteWriter* w, bool info, int number, int severity, const std::string& text, int line = 1);
void writeEnvChange(ByteWriter* w, uint8_t type, const std::string& newValue, const std::string& oldValue);
void writeCollationEnvChange(ByteWriter* w);
void writeLoginAck(ByteWriter* w, uint32_t tdsVersion);
void writeColMetadata(ByteWriter* w, const std::vector<ResultColumn>& columns, const Wire& wire = {});
void writeReturnStatus(ByteWriter* w, int32_t status);
// RETURNVALUE of an int output parameter (a prepared-statement handle).
void writeReturnValue(ByteWriter* w, uint16_t ordinal, const std::string& name, int32_t value, const Wire& wire = {});

}  // namespace tdsserver
