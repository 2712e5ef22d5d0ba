// Escaping of text placed into the HTML page of the report e-mail.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// Replaces & ' < > " by &amp; &#39; &lt; &gt; &#34;; everything else is kept.
std::string htmlEscape(std::string_view s);

}  // namespace marvok
