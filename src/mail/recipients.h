// The recipient list of the configured "smtp.sendto" text; it gives both the
// To header and the envelope recipients.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marvok {

// Splits at every ";", trims white space from each piece and drops empty
// pieces, keeping the order: "a@x; ;b@y " -> {"a@x", "b@y"}.
std::vector<std::string> splitRecipients(std::string_view sendTo);

}  // namespace marvok
