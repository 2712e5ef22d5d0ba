/*
 * Checks the wording of the run's warnings and closing line on data built in memory, with no
 * database or mail server. The carrier cases share one helper that mixes entries with and without
 * details. Expected messages are spelled out, so a change of wording must be made here too.
 */
#include "run/report_notes.h"

#include <gtest/gtest.h>

#include <memory>

#include "run/run_problems.h"

namespace marvok {
namespace {

// The detailed entries share one empty Employee, since the warning looks only at whether the
// pointer is set. IDs start at 100 so that text order and numeric order agree.
ActivityMap activityOf(int withDetails, int without) {
  ActivityMap m;
  auto details = std::make_shared<const Employee>();
  for (int i = 0; i < withDetails; ++i) m["d" + std::to_string(i)].Details = details;
  for (int i = 0; i < without; ++i) m[std::to_string(100 + i)].EmployeeID = std::to_string(100 + i);
  return m;
}

TEST(ReportNotes, CarriersLeftOutAreCountedAndUpToTenNamedInOrder) {
  EXPECT_EQ(carriersLeftOutWarning(activityOf(3, 0)), std::nullopt);
  EXPECT_EQ(carriersLeftOutWarning(ActivityMap()), std::nullopt);
  EXPECT_EQ(carriersLeftOutWarning(activityOf(2, 1)),
            "⚠️ 1 carrier with activity in the period left out of the report: removed, or missing in the carrier "
            "table (IDs: 100)");
  EXPECT_EQ(carriersLeftOutWarning(activityOf(0, 3)),
            "⚠️ 3 carriers with activity in the period left out of the report: removed, or missing in the "
            "carrier table (IDs: 100, 101, 102)");
  // IDs 100 to 111 lack details: all 12 are counted, but 110 and 111 fall past the default limit.
  EXPECT_EQ(carriersLeftOutWarning(activityOf(1, 12)),
            "⚠️ 12 carriers with activity in the period left out of the report: removed, or missing in the "
            "carrier table (IDs: 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, ...)");
  // Exactly ten IDs still fit the limit, so no ellipsis follows.
  EXPECT_EQ(carriersLeftOutWarning(activityOf(0, 10)).value_or("").find("..."), std::string::npos);
}

TEST(ReportNotes, DoorsNotFoundAreQuotedInConfiguredOrder) {
  EXPECT_EQ(doorsNotFoundWarning({}), std::nullopt);
  // Not in alphabetical order, so sorting the names would fail here.
  EXPECT_EQ(doorsNotFoundWarning({"Staff Gaet", "Back"}),
            "⚠️ Doors not found in the database (the report misses the people who used only these): "
            "'Staff Gaet', 'Back'");
}

TEST(RunProblems, TheClosingLineNamesWhatDidNotComplete) {
  RunProblems p;
  EXPECT_FALSE(p.any());
  EXPECT_EQ(p.closingLine(), "✅ Processing complete.");
  p.add("report file 2025-03-04-DoorActivityReport.csv not saved");
  EXPECT_EQ(p.closingLine(),
            "⚠️ Processing complete with errors: report file 2025-03-04-DoorActivityReport.csv not saved.");
  // A second problem follows the first after a semicolon, in the order added.
  p.add("e-mail to a@x not sent");
  EXPECT_TRUE(p.any());
  EXPECT_EQ(p.closingLine(), "⚠️ Processing complete with errors: report file 2025-03-04-DoorActivityReport.csv "
                             "not saved; e-mail to a@x not sent.");
}

}  // namespace
}  // namespace marvok
