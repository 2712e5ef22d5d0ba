// The Application event log on Windows: what an administrator's Event Viewer
// and monitoring read when nobody watches the console of a scheduled run.
// One event per run: an error for a fatal stop, a warning for a completed run
// whose report was not saved or whose e-mail was not sent, information for a
// good run. On POSIX systems the run log and the exit status say it all, and
// writing an event does nothing.
#pragma once

#include <string_view>

namespace marvok {

// The event source; the MSI registers it with the .exe as its message file.
inline constexpr const char* kEventSourceName = "Marvok Report";

enum class EventKind { Error, Warning, Information };

// The message table's IDs (packaging/windows/marvok-report-events.mc): each
// message is its one insertion string, the text given here.
inline constexpr unsigned kEventIdFatal = 1;
inline constexpr unsigned kEventIdIncomplete = 2;
inline constexpr unsigned kEventIdComplete = 3;

// Writes one event with `text` (UTF-8, lines separated by '\n', no secret:
// the caller passes what it also showed on the console). A failure to write
// it is ignored: the event is an extra, the run's outcome is already decided.
void writeEvent(EventKind kind, std::string_view text);

}  // namespace marvok
