// The test server's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tdsserver {

struct Delay {
  std::string text;  // statements containing this text are delayed
  int milliseconds = 0;
};

struct Options {
  std::string dataFile;
  int port = 0;
  std::optional<std::string> user, password;
  int compatLevel = 160;
  std::vector<Delay> delays;
  int64_t errorAfterRows = -1;  // -1: off
  int64_t closeAfterRows = -1;
  bool refuseLogin = false;
  // TLS as SQL Server runs it: offered when a certificate is given, required
  // of every client with forceEncryption.
  std::string tlsCert, tlsKey;
  bool forceEncryption = false;
  // The login failure repeats the user name and password the client sent,
  // as a careless driver or server might; for tests of secret redaction.
  bool echoLoginInError = false;
  int rowDelayMs = 0;  // pause before each row of a result; 0: off
  // With rowDelayMs: the first rows of a result go at full speed, the pause
  // comes only after them, and the slow rows still go out in full packets
  // (as a fast result's do), so a cancel meets a packet ending inside a row.
  int64_t rowDelayAfter = 0;
  // The language of a login that names none (as a login's default language
  // on SQL Server), and one that applies whatever the login names.
  std::string defaultLanguage = "us_english";
  std::optional<std::string> forceLanguage;
  // Message 8153 (a NULL eliminated by an aggregate) goes out before row N of
  // every result, for each N given (0: before the first row).
  std::vector<int64_t> nullWarningAt;
  // The database collation: a case-sensitive one (_CS_ or _BIN) makes
  // values and the names of tables and columns case-sensitive.
  std::string collation = "SQL_Latin1_General_CP1_CI_AS";
  bool caseSensitive = false;
  // The words of the errors for a database and a column that do not exist:
  // SQL Server's (4060 "Cannot open database", 207 "Invalid column name")
  // or another T-SQL engine's (911 "database ... does not exist",
  // "column c.x does not exist").
  bool otherWording = false;
};

marvok::Result<Options> parseOptions(int argc, char** argv);
extern const char* const kUsage;

}  // namespace tdsserver
