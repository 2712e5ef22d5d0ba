// A token endpoint's own words (its "error", "error_description", ...) made
// safe for the run log, the console and --check: an endpoint may send
// anything, escape sequences and megabytes included.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// Text longer than this is cut, and "..." marks the cut.
inline constexpr size_t kMaxEndpointText = 300;

// `text` with control characters (C0, DEL and C1, so no escape sequence
// reaches a terminal) shown as "?", bytes that are not UTF-8 as "?", and cut
// after `max` bytes at a character's end.
std::string endpointText(std::string_view text, size_t max = kMaxEndpointText);

}  // namespace marvok
