// A '#' after white space ends a plain YAML value: the rest of the line is a
// comment. In a password or a connection string that is easily a part of the
// value, cut off without a word; the value itself is never shown.
#pragma once

#include <string_view>

#include "config/decoder.h"

namespace marvok::config_decode {

// Adds a warning to `d` naming the line when the unquoted scalar `n` (the
// value of `what`, e.g. "smtp.smtppass") is followed on its line by a comment.
void warnCommentAfterSecret(Decoder& d, const yaml::Node* n, std::string_view what);

}  // namespace marvok::config_decode
