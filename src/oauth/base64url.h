// Base64 in the two alphabets sign-in needs: the URL-safe one without
// padding for the parts of a JWT, and the standard one for the XOAUTH2
// initial response and a server's base64 JSON refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marvok {

// RFC 4648 section 5, no "=" padding.
std::string encodeBase64Url(std::string_view data);

// Standard (RFC 4648 section 4) with "=" padding.
std::string encodeBase64Std(std::string_view data);

// Either alphabet, padding optional, no white space; nullopt when `text` is
// not base64.
std::optional<std::string> decodeBase64Any(std::string_view text);

}  // namespace marvok
