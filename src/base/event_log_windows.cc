#include <windows.h>

#include <string>

#include "base/event_log_windows.h"
#include "base/windows_text.h"

namespace marvok {

namespace {

// Closes the handle of RegisterEventSourceW.
struct EventSourceHandle {
  HANDLE h;
  ~EventSourceHandle() {
    if (h != nullptr) DeregisterEventSource(h);
  }
};

}  // namespace

EventRecordKind eventRecordKind(EventKind kind) {
  switch (kind) {
    case EventKind::Error: return {EVENTLOG_ERROR_TYPE, kEventIdFatal};
    case EventKind::Warning: return {EVENTLOG_WARNING_TYPE, kEventIdIncomplete};
    case EventKind::Information: break;
  }
  return {EVENTLOG_INFORMATION_TYPE, kEventIdComplete};
}

// Event Viewer shows an insertion string's line breaks only as CR LF; one
// string holds at most 31839 characters.
std::wstring eventText(std::string_view text) {
  std::wstring wide = widen(text);
  std::wstring out;
  out.reserve(wide.size() + 8);
  for (wchar_t c : wide) {
    if (c == L'\r') continue;
    if (c == L'\n') out += L'\r';
    out += c;
  }
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r')) out.pop_back();
  constexpr size_t kMaxChars = 31000;
  if (out.size() > kMaxChars) out.resize(kMaxChars);
  return out;
}

void writeEvent(EventKind kind, std::string_view text) {
  // Without the source's registry key (a zip install) Windows still logs the
  // event, under this source name, only without the message file's text
  // around the insertion string.
  EventSourceHandle source{RegisterEventSourceW(nullptr, widen(kEventSourceName).c_str())};
  if (source.h == nullptr) return;
  const EventRecordKind record = eventRecordKind(kind);
  const std::wstring message = eventText(text);
  LPCWSTR strings[1] = {message.c_str()};
  ReportEventW(source.h, record.type, 0, record.id, nullptr, 1, 0, strings, nullptr);
}

}  // namespace marvok
