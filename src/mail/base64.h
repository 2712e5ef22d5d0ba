// Base64 (standard alphabet, "=" padding) for the attachment and for the
// AUTH PLAIN credentials.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// The base64 text of `data` on one line.
std::string encodeBase64(std::string_view data);

// The base64 text of `data` in lines of at most 76 characters separated by
// CR LF, with no line break after the last line (empty for empty data).
std::string encodeBase64Lines(std::string_view data);
// The same, appended to `out`.
void appendBase64Lines(std::string& out, std::string_view data);

}  // namespace marvok
