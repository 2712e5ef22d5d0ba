/*
 * Walks the text from one ";" to the next. The piece after the last ";" runs to the end, so text
 * without a ";" gives one recipient, and blank text none.
 */
#include "mail/recipients.h"

#include "base/text.h"

namespace marvok {

std::vector<std::string> splitRecipients(std::string_view sendTo) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t semi = sendTo.find(';', start);
    const size_t end = semi == std::string_view::npos ? sendTo.size() : semi;
    std::string piece = trimSpace(sendTo.substr(start, end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

}  // namespace marvok
