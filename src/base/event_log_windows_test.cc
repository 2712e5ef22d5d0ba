// The event of a run as Event Viewer and monitoring see it: the level and ID
// for each outcome, and the text with Windows' line ends.
#include <gtest/gtest.h>

#include <string>

#include "base/event_log_windows.h"

namespace marvok {
namespace {

TEST(EventLogWindows, EachOutcomeHasItsLevelAndId) {
  // Monitoring filters on these: an error for a stopped run, a warning for a
  // report not saved or not sent, information for a good run (the IDs of
  // packaging/windows/marvok-report-events.mc).
  struct Case {
    EventKind kind;
    WORD type;
    DWORD id;
  } cases[] = {
      {EventKind::Error, EVENTLOG_ERROR_TYPE, 1},
      {EventKind::Warning, EVENTLOG_WARNING_TYPE, 2},
      {EventKind::Information, EVENTLOG_INFORMATION_TYPE, 3},
  };
  for (const Case& c : cases) {
    const EventRecordKind got = eventRecordKind(c.kind);
    EXPECT_EQ(got.type, c.type) << static_cast<int>(c.kind);
    EXPECT_EQ(got.id, c.id) << static_cast<int>(c.kind);
  }
}

TEST(EventLogWindows, TextHasWindowsLineEndsAndFitsOneInsertionString) {
  struct Case {
    std::string text;
    std::wstring want;
  } cases[] = {
      {"\xF0\x9F\x93\x84 Saved: r.csv\n\xE2\x9C\x85 Processing complete.\n",
       L"\U0001F4C4 Saved: r.csv\r\n\u2705 Processing complete."},
      {"a\r\nb\r\n\r\n", L"a\r\nb"},  // CR LF stays one line end
      {"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(eventText(c.text), c.want) << c.text;
  EXPECT_EQ(eventText(std::string(40000, 'x')), std::wstring(31000, L'x'));
}

}  // namespace
}  // namespace marvok
