// What writeEvent hands to ReportEventW on Windows, as functions so that
// tests can see the level and ID an administrator's filters match on.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/event_log.h"

namespace marvok {

// An event's level (EVENTLOG_*_TYPE) and its ID in the message table.
struct EventRecordKind {
  WORD type;
  DWORD id;
};

EventRecordKind eventRecordKind(EventKind kind);

// `text` (UTF-8, lines separated by '\n') as the insertion string: lines end
// in CR LF, which Event Viewer needs to show them as lines, trailing line ends
// are dropped, and the text is cut to what one insertion string may hold.
std::wstring eventText(std::string_view text);

}  // namespace marvok
