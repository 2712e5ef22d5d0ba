// The hints that follow a refused config.yaml: one line per problem, in the
// administrator's words, naming the line where the mistake is and the cure.
// The error texts themselves stay as they are (scripts know them); the hints
// come after the whole message, and are --check's advice.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace marvok {

// What reading config.yaml found besides the Config itself.
struct ConfigNotes {
  std::vector<std::string> hints;     // a refused file: "line N: ..." each
  std::vector<std::string> warnings;  // a file that loaded: "⚠️ ..." each, for the run log and the console
  // "smtp", "smtp.sendto", ...: the line of each key that was written.
  std::map<std::string, int, std::less<>> keyLines;
};

// The hints for a file that the YAML reader refused: a tab in the
// indentation, a key without a space after its colon.
std::vector<std::string> syntaxHints(std::string_view text);

// For a key that the section of type `typeName` ("SMTPConfig", ...) does not
// have: the closest key of that section (saying so when only the letter case
// differs), or the section where the key belongs; "" when nothing is close.
std::string unknownKeyHint(std::string_view typeName, std::string_view key);

// The hints as lines to print after the message: "💡 line 5: ..." each,
// every line ending in a line feed; "" for none.
std::string hintBlock(const std::vector<std::string>& hints);

}  // namespace marvok
