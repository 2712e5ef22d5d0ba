// The run's console lines and their priority. Under systemd, when a stream
// is connected to the journal, each line starts with the sd-daemon(3)
// priority prefix ("<3>" an error, "<4>" a warning, "<6>" the rest), which
// the journal takes off and keeps as the entry's priority, so that
// `journalctl -p warning` shows exactly the failures and warnings. Anywhere
// else the lines are written as they are.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace marvok {

enum class ConsolePriority { Error = 3, Warning = 4, Info = 6 };

// Where a step writes its console lines; one call per line (or per block
// of lines of the same priority).
using ConsoleSink = std::function<void(ConsolePriority, const std::string&)>;

// Writes `text` and a line end to `out`; with `journal`, each of its lines
// (split at "\n") first gets the priority prefix. An empty text is an
// empty line.
void writeConsoleLines(std::ostream& out, bool journal, ConsolePriority priority, std::string_view text);

// The priority of a line by its marker: "❌" an error, "⚠️" a warning,
// anything else information. A fatal line's time stamp before the marker
// does not count.
ConsolePriority priorityOfLine(std::string_view text);

// Whether the process's standard output / standard error is the stream that
// JOURNAL_STREAM ("DEVICE:INODE", set by systemd) names. Always false on
// Windows.
bool stdoutIsJournal();
bool stderrIsJournal();

}  // namespace marvok
