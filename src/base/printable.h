// Text from outside (a server's reply, an error of the system) made fit for
// one console line: printable, on one line, and not too long.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// Control characters (line breaks included) and bytes that are not valid
// UTF-8 each become one space or "?", runs of spaces one space; longer
// than `max` characters, it is cut at a character's start and ends in "...".
std::string printableExcerpt(std::string_view text, size_t max = 300);

}  // namespace marvok
