// Reading config.yaml into a Config record, strictly: unknown keys, values of
// the wrong kind and repeated keys are errors that name their line.
#pragma once

#include <istream>
#include <string>

#include "config/config.h"
#include "config/hints.h"
#include "base/status.h"

namespace marvok {

// Opens `filename`, decodes its first YAML document and checks the fields
// without which no report can be delivered. Logs each step.
// *notes (when given) receives the hints for a refused file and the
// warnings of one that loaded.
Result<Config> loadConfig(const std::string& filename, ConfigNotes* notes = nullptr);

// The decoding step alone: "EOF" for a stream without a document, the
// reader's syntax error, or "yaml: unmarshal errors:" with one line per problem.
Result<Config> decodeConfig(std::istream& in, ConfigNotes* notes = nullptr);

// How the mail sign-in gets its token, for the run log and --check: the
// credential's kind and file, never the secret.
std::string describeOAuth2(const OAuth2Config& o);

// The summary block in the run log; never the connection string or password.
void logConfigSummary(const Config& cfg);

}  // namespace marvok
