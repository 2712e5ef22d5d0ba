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

struct ResultColumn {
  std::string name;
  SqlType type;
};

void writeDone(ByteWriter* w, DoneToken token, uint16_t status, uint16_t curCmd, uint64_t rows);
// ERROR (info = false) or INFO token.
void writeMessage(ByteWriter* w, bool info, int number, int severity, const std::string& text, int line = 1);
void writeEnvChange(ByteWriter* w, uint8_t type, const std::string& newValue, const std::string& oldValue);
void writeCollationEnvChange(ByteWriter* w);
void writeLoginAck(ByteWriter* w, uint32_t tdsVersion);
void writeColMetadata(ByteWriter* w, const std::vector<ResultColumn>& columns);
void writeReturnStatus(ByteWriter* w, int32_t status);
// RETURNVALUE of an int output parameter (a prepared-statement handle).
void writeReturnValue(ByteWriter* w, uint16_t ordinal, const std::string& name, int32_t value);

}  // namespace tdsserver
