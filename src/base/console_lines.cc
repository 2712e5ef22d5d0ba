/*
 * Writes console text whole or, for the journal, line by line behind a priority prefix, and works
 * out a line's priority from the marker it starts with.
 */
#include "base/console_lines.h"

#include <ostream>

namespace marvok {

void writeConsoleLines(std::ostream& out, bool journal, ConsolePriority priority, std::string_view text) {
  if (!journal) {
    out << text << '\n';
    return;
  }
  // Holds one digit only, so priorities must stay within 0 to 9; Warning (4) gives "<4>".
  const char prefix[] = {'<', static_cast<char>('0' + static_cast<int>(priority)), '>', '\0'};
  for (;;) {
    const size_t end = text.find('\n');
    out << prefix << text.substr(0, end) << '\n';
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

ConsolePriority priorityOfLine(std::string_view text) {
  // "YYYY/MM/DD HH:MM:SS " before a fatal stop's message.
  if (text.size() > 20 && text[4] == '/' && text[7] == '/' && text[13] == ':' && text[19] == ' ') text.remove_prefix(20);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  if (text.starts_with("❌")) return ConsolePriority::Error;
  if (text.starts_with("⚠️")) return ConsolePriority::Warning;
  return ConsolePriority::Info;
}

}  // namespace marvok
