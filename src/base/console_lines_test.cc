/*
 * Table-driven checks of the console line writer and of the marker rule that picks a priority. The
 * writer's cases go through a string stream and compare exact bytes, with and without the journal
 * prefix. The two functions are tested apart, so the priority given to the writer is the table's
 * own.
 */
#include "base/console_lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace marvok {
namespace {

TEST(ConsoleLines, PrefixesEachLineOnlyOnTheJournal) {
  struct Case { bool journal; ConsolePriority p; const char* text; const char* want; };
  // Text that ends in a line feed still gets a closing empty line: "\nbanner\n---\n" has three
  // line feeds and so comes out as four prefixed lines.
  const Case cases[] = {
      {false, ConsolePriority::Error, "❌ x", "❌ x\n"},
      {false, ConsolePriority::Info, "a\nb", "a\nb\n"},
      {false, ConsolePriority::Info, "", "\n"},
      {true, ConsolePriority::Error, "❌ x", "<3>❌ x\n"},
      {true, ConsolePriority::Warning, "⚠️ w", "<4>⚠️ w\n"},
      {true, ConsolePriority::Info, "\nbanner\n---\n", "<6>\n<6>banner\n<6>---\n<6>\n"},
      {true, ConsolePriority::Info, "", "<6>\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    writeConsoleLines(out, c.journal, c.p, c.text);
    EXPECT_EQ(out.str(), c.want) << c.text;
  }
}

TEST(ConsoleLines, PriorityFollowsTheLinesMarker) {
  struct Case { const char* text; ConsolePriority want; };
  // A time stamp, a leading line feed or both may precede the marker, but a marker further into
  // the text leaves the line at Info.
  const Case cases[] = {
      {"❌ Failed to send email to a@x.", ConsolePriority::Error},
      {"2025/03/04 06:00:00 ❌ Fatal error loading config: x", ConsolePriority::Error},
      {"⚠️ Invalid gobackdays (0), using default: 7", ConsolePriority::Warning},
      {"\n⚠️ Processing complete with errors: e-mail not sent.", ConsolePriority::Warning},
      {"📄 Saved: r.csv", ConsolePriority::Info},
      {"✅ Processing complete.", ConsolePriority::Info},
      {"Old reports: none to delete", ConsolePriority::Info},
      {"a line that mentions ❌ later", ConsolePriority::Info},
      {"", ConsolePriority::Info},
  };
  for (const Case& c : cases) EXPECT_EQ(priorityOfLine(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace marvok
