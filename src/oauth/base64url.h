// Base64url for the parts of a JWT, and a decoder that reads either
// alphabet (a server's base64 JSON refusal, JWTs in tests). The standard
// encoder is mail/base64.h's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marvok {

// RFC 4648 section 5, no "=" padding.
std::string encodeBase64Url(std::string_view data);

// Either alphabet, padding optional, no white space; nullopt when `text` is
// not base64.
std::optional<std::string> decodeBase64Any(std::string_view text);

}  // namespace marvok
