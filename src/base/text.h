// Small text helpers shared by the subsystems.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marvok {

// Unicode simple lower-casing of UTF-8 text, one code point at a time
// ("Özil" -> "özil"). Bytes that are not valid UTF-8 are kept as they are.
std::string lowerUnicode(std::string_view s);

// Unicode simple case folding of UTF-8 text: lower-casing plus the letters
// whose folded form is not their lower case (final sigma, long s, micro
// sign, the Greek symbol variants, capital sharp s), so that texts that
// differ only in case compare equal. Invalid bytes are kept as they are.
std::string foldCase(std::string_view s);

// White space trimmed at both ends (Unicode White_Space).
std::string trimSpace(std::string_view s);

// Decodes the UTF-8 code point at s[i]; returns its length in bytes, or 0
// when the bytes there are not valid UTF-8.
size_t decodeUTF8(std::string_view s, size_t i, char32_t* cp);
void appendUTF8(std::string& out, char32_t cp);

// True for the code points of Unicode's White_Space property.
bool isUnicodeSpace(char32_t cp);

std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace marvok
