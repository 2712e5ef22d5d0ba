// Quoted-printable encoding of the HTML part, so that every line of the
// message stays short and 7-bit clean whatever the page contains.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// Encodes `in` as quoted-printable text:
// - "!" to "~" (except "=") and inner spaces and tabs pass unchanged; every
//   other byte, including each byte of a multi-byte UTF-8 character, is
//   written as "=XX" with upper-case hex digits;
// - LF, CR and CR LF in the input each become one CR LF;
// - a space or tab at the end of a line is encoded, so no transport can strip it;
// - output lines hold at most 75 characters before a soft break "=" CR LF
//   (76 in all), and no "=XX" triplet is split;
// - no line break is added after the last line.
std::string encodeQuotedPrintable(std::string_view in);

}  // namespace marvok
