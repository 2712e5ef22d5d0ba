/*
 * Checks the CSV report, its run log, the summary figures and the employee names used in messages.
 * Most tests fill a fixture with employees and their days, pass it through build, and compare
 * either the whole text or the fields that dataRows cuts out of it. The summary is checked against
 * the rows of a report built from the same records, so the two cannot drift apart unnoticed.
 */
#include "report/report.h"
#include "report/report_summary.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/report_site.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

// The date is 1 March 2025 whatever day the record is filed under. The expected reports show only
// the clock time, and the day comes from the key in ActivityData.
LocalDateTime at(int h, int m, int s) { return testing::clockAt(CivilDate{2025, 3, 1}, h, m, s); }

using Fixture = testing::ReportSite;

// Two employees over 1..3 March with every kind of day: timed, time
// unknown, not present, outside the window.
Fixture smallFixture() {
  Fixture f;
  EmployeeActivity& jansen = f.add("101", {{"personnelnr", "P1"},
                                           {"lastname", "Jansen"},
                                           {"initials", "A."},
                                           {"unit", "Ops"},
                                           {"email", "a@x"},
                                           {"department", "R&D; Lab"}});
  // Outside a window that starts on 1 March, but inside the seven days from 25 February, where it
  // adds a third present day.
  jansen.ActivityData[CivilDate{2025, 2, 28}] = f.seen(at(9, 15, 0));
  jansen.ActivityData[CivilDate{2025, 3, 1}] = f.seen(at(7, 59, 59), at(17, 5, 10), "Main Entrance", "Hall A", "7");
  // Times and a door are filled in on purpose: a report that went by them instead of by Present
  // would show 06:00 on 2 March.
  DailyActivity absent = f.seen(at(6, 0, 0), at(7, 0, 0), "Main Entrance");
  absent.Present = false;
  jansen.ActivityData[CivilDate{2025, 3, 2}] = absent;
  // A zero first-seen time on a present day means the time is unknown. The day still counts as
  // present, and its last-seen time is still shown.
  jansen.ActivityData[CivilDate{2025, 3, 3}] = f.seen(LocalDateTime{}, at(16, 0, 0), "Staff Gate", "", "8");

  EmployeeActivity& deBoer =
      f.add("102", {{"personnelnr", "P2"}, {"lastname", "de Boer"}, {"initials", "K"}, {"unit", ""}});
  deBoer.ActivityData[CivilDate{2025, 3, 2}] = f.seen(at(8, 0, 30), LocalDateTime{}, "Main Entrance");
  return f;
}

std::string build(const Config& cfg, const Fixture& f, CivilDate start, int goback) {
  // Both ends belong to the window: 1 March with goback 3 ends on 3 March.
  const CivilDate endInclusive = addDays(start, goback - 1);
  Result<std::string> r = buildEmployeeCentricCSV(cfg, f.employees, f.activity, start, endInclusive, goback);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns a string. On an error the empty string makes the caller's comparison
  // fail as well.
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return r.ok() ? r.value() : std::string();
}

std::vector<std::string> splitOn(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) parts.push_back(cur);
  // getline yields no empty part after a final separator, so it is added here: "a;" gives "a" and
  // "". Without it a row whose last field is empty would come out one field short.
  if (!s.empty() && s.back() == sep) parts.push_back("");
  return parts;
}

// The data records (header dropped), each split into fields. Only for
// reports without quoted fields.
std::vector<std::vector<std::string>> dataRows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> lines = splitOn(csv, '\n');
  // Starts at 1 to drop the header and stops before the last part, which is the empty one after
  // the closing newline. A header alone therefore gives no rows.
  for (size_t i = 1; i + 1 < lines.size(); ++i) rows.push_back(splitOn(lines[i], ';'));
  return rows;
}

TEST(ReportTest, AllSwitchesOnGivesExactBytes) {
  Config cfg;
  cfg.Query.ShowDoors = true;
  cfg.Query.ShowLastSeen = true;
  cfg.Query.ShowAvgFirstSeen = true;
  cfg.Query.RequiredDays = 2;
  // The fixed columns never repeat as extras, whatever their spelling;
  // extras are in byte order of the names as written, so "department"
  // comes after "Zone".
  cfg.CarrierFields = {{"department", true}, {"Email", true},    {"Zone", true},     {"badge", false},
                       {"LastName", true},   {"ObjectID", true},  {"personnelnr", true}};
  // Each of these adds a column to each day, next to the door's name.
  cfg.EntranceFields = {{"location", true}, {"siteobjectid", true}};

  // P2 comes first because "de boer" sorts before "jansen". The department is quoted because its
  // value holds the separator. Jansen is present on two days but only 1 March has a first-seen
  // time, so the count is 2 while the average is that day's 07:59.
  const std::string want =
      "Personnel No;Lastname;Initials;Unit;Email;Zone;department;"
      "Day1 Sat First Seen;Day1 First Target Door;Day1 Door Location;Day1 Door SiteID;Day1 Last Seen;"
      "Day2 Sun First Seen;Day2 First Target Door;Day2 Door Location;Day2 Door SiteID;Day2 Last Seen;"
      "Day3 Mon First Seen;Day3 First Target Door;Day3 Door Location;Day3 Door SiteID;Day3 Last Seen;"
      "Presence Count;Met Presence Goal;Avg First Seen Time\n"
      "P2;de Boer;K;;;;;"
      ";;;;;"
      "08:00;Main Entrance;;;;"
      ";;;;;"
      "1;No;08:00\n"
      "P1;Jansen;A.;Ops;a@x;;\"R&D; Lab\";"
      "07:59;Main Entrance;Hall A;7;17:05;"
      ";;;;;"
      "Present (Time Unknown);Staff Gate;;8;16:00;"
      "2;Yes;07:59\n";
  EXPECT_EQ(build(cfg, smallFixture(), CivilDate{2025, 3, 1}, 3), want);
}

// Thirteen is 4 fixed columns, 7 days of one column each, the presence count and the goal.
TEST(ReportTest, AllSwitchesOffGivesThirteenFieldsForSevenDays) {
  Config cfg;
  cfg.Query.RequiredDays = 0;
  cfg.EntranceFields = {{"location", true}, {"siteobjectid", true}};  // no effect without showDoors

  // The window runs from 25 February to 3 March, so Jansen's 28 February is its fourth day and the
  // count is 3. A goal of 0 days gives Yes in both rows.
  const std::string want =
      "Personnel No;Lastname;Initials;Unit;Day1 Tue First Seen;Day2 Wed First Seen;Day3 Thu First Seen;"
      "Day4 Fri First Seen;Day5 Sat First Seen;Day6 Sun First Seen;Day7 Mon First Seen;"
      "Presence Count;Met Presence Goal\n"
      "P2;de Boer;K;;;;;;;08:00;;1;Yes\n"
      "P1;Jansen;A.;Ops;;;;09:15;07:59;;Present (Time Unknown);3;Yes\n";
  const std::string got = build(cfg, smallFixture(), CivilDate{2025, 2, 25}, 7);
  EXPECT_EQ(got, want);
  for (const auto& row : dataRows(got)) EXPECT_EQ(row.size(), 13u);
}

TEST(ReportTest, NoEmployeesGivesTheHeaderAlone) {
  Config cfg;
  EXPECT_EQ(build(cfg, Fixture{}, CivilDate{2025, 3, 3}, 1),
            "Personnel No;Lastname;Initials;Unit;Day1 Mon First Seen;Presence Count;Met Presence Goal\n");
}

// The three spellings of De Vries tie once lower-cased, so the initials decide: "a" before "B",
// which in plain byte order would be the other way round. P3 and P9 tie there too and fall to the
// personnel number. The two names with ö tie only if the capital is lower-cased outside ASCII as
// well; otherwise Z1 would come before Z2.
TEST(ReportTest, SortsByLowerCasedLastNameThenInitialsThenPersonnelNumber) {
  Fixture f;
  f.add("1", {{"personnelnr", "P9"}, {"lastname", "de Vries"}, {"initials", "B"}});
  f.add("2", {{"personnelnr", "P3"}, {"lastname", "De Vries"}, {"initials", "B"}});
  f.add("3", {{"personnelnr", "P5"}, {"lastname", "De Vries"}, {"initials", "a"}});
  f.add("4", {{"personnelnr", "Z1"}, {"lastname", "\u00D6zil"}, {"initials", "M"}});
  f.add("5", {{"personnelnr", "Z2"}, {"lastname", "\u00F6zil"}, {"initials", "a"}});
  f.add("6", {{"personnelnr", "Y1"}, {"lastname", "Zeeman"}});
  f.add("7", {{"personnelnr", "A1"}, {"lastname", "ahmed"}});
  f.add("8", {{"personnelnr", "N1"}});  // no last name at all

  std::vector<std::string> order;
  for (const auto& row : dataRows(build(Config{}, f, CivilDate{2025, 3, 3}, 1))) order.push_back(row[0]);
  // "ö" (0xC3 0xB6) sorts after every ASCII letter in byte order.
  EXPECT_EQ(order, (std::vector<std::string>{"N1", "A1", "P5", "P3", "P9", "Y1", "Z2", "Z1"}));
}

TEST(ReportTest, AverageFirstSeenIsTruncatedMeanOfTimedDays) {
  struct Case {
    const char* name;
    std::vector<LocalDateTime> firstSeen;  // one day each; zero = time unknown
    std::string avg;
  };
  // In the first case, averaging whole minutes would give 479.5, cut to 07:59, so the expected
  // 08:00 shows that seconds are kept.
  const Case cases[] = {
      // 28799 + 28830 = 57629 s, / 2 = 28814 s = 08:00:14
      {"seconds count, not just minutes", {at(7, 59, 59), at(8, 0, 30)}, "08:00"},
      {"time unknown does not count", {at(7, 59, 59), LocalDateTime{}, at(8, 0, 30)}, "08:00"},
      {"truncated, not rounded", {at(9, 59, 59)}, "09:59"},
      {"no timed day", {LocalDateTime{}}, ""},
  };
  Config cfg;
  cfg.Query.ShowAvgFirstSeen = true;
  const CivilDate start{2025, 3, 3};
  for (const Case& c : cases) {
    Fixture f;
    EmployeeActivity& a = f.add("1", {{"lastname", "X"}});
    for (size_t i = 0; i < c.firstSeen.size(); ++i) {
      a.ActivityData[addDays(start, static_cast<int64_t>(i))] = f.seen(c.firstSeen[i]);
    }
    // The window is as long as the case's list, so each of its days falls inside.
    const auto rows = dataRows(build(cfg, f, start, static_cast<int>(c.firstSeen.size())));
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].back(), c.avg) << c.name;
    // With the average switched on the row ends in count, goal, average, so the count is third
    // from the end. It equals the number of days because those with an unknown time count as
    // present.
    EXPECT_EQ(rows[0][rows[0].size() - 3], std::to_string(c.firstSeen.size())) << c.name;
  }
}

TEST(ReportTest, PresenceGoalComparesCountWithRequiredDays) {
  struct Case {
    int64_t requiredDays;
    std::string threeOfFive;  // count;goal of someone present on 3 of 5 days
    std::string never;        // count;goal of someone with no day present
  };
  // The first two goals lie on either side of the boundary for 3 present days. A goal of 0 is met
  // even by someone who was never there.
  const Case cases[] = {{3, "3;Yes", "0;No"}, {4, "3;No", "0;No"}, {0, "3;Yes", "0;Yes"}};
  const CivilDate start{2025, 3, 3};
  Fixture f;
  EmployeeActivity& a = f.add("1", {{"lastname", "A"}});
  for (int d : {0, 2, 4}) a.ActivityData[addDays(start, d)] = f.seen(at(8, 0, 0));
  f.add("2", {{"lastname", "B"}});
  for (const Case& c : cases) {
    Config cfg;
    cfg.Query.RequiredDays = c.requiredDays;
    const auto rows = dataRows(build(cfg, f, start, 5));
    ASSERT_EQ(rows.size(), 2u);
    // Four fixed columns and five days fill fields 0 to 8, so 9 is the count and 10 the goal. Row
    // 0 is employee 1, since "A" sorts before "B".
    EXPECT_EQ(rows[0][9] + ";" + rows[0][10], c.threeOfFive) << "requireddays " << c.requiredDays;
    EXPECT_EQ(rows[1][9] + ";" + rows[1][10], c.never) << "requireddays " << c.requiredDays;
  }
}

// The run log's messages without their time stamps.
std::vector<std::string> logMessages(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& line : splitOn(log, '\n')) {
    // Cuts at the first "] ", the end of the time stamp, so the bracketed tag inside the message
    // and the two spaces before it stay. Lines without that mark are left out, among them the
    // empty part after the last newline.
    const size_t p = line.find("] ");
    if (p != std::string::npos) out.push_back(line.substr(p + 2));
  }
  return out;
}

TEST(ReportTest, SkipsEmployeesWithoutDetailsOrActivityAndLogsEveryStep) {
  Fixture f;
  f.add("301", {{"personnelnr", "P1"}, {"lastname", "Bakker"}});
  f.employees["201"] = nullptr;  // carrier without details
  f.add("202", {{"lastname", " Smit "}, {"initials", "J."}});
  f.activity.erase("202");  // details without activity
  Config cfg;
  cfg.Query.RequiredDays = 1;
  cfg.CarrierFields = {{"Zone", true}, {"email", true}};

  testing::TempDir dir;
  ASSERT_TRUE(openLogFile(dir.file("run.log")).ok());
  const std::string csv = build(cfg, f, CivilDate{2025, 3, 3}, 1);
  // Closed before the log is read back, and so that later tests do not write to it.
  closeLogFile();

  EXPECT_EQ(csv,
            "Personnel No;Lastname;Initials;Unit;Zone;email;Day1 Mon First Seen;Presence Count;Met Presence Goal\n"
            "P1;Bakker;;;;;;0;No\n");
  const std::string tag = "  [buildEmployeeCentricCSV] ";
  // The whole list is compared, so the order of the steps counts too. "Sorted 3" includes the two
  // employees skipped later, which is why only 1 row is written. The name in the second warning is
  // trimmed: " Smit " becomes "Smit".
  EXPECT_EQ(logMessages(dir.read("run.log")),
            (std::vector<std::string>{
                tag + "Starting...",
                tag + "Sorted 3 relevant employees for CSV output.",
                tag + "Added dynamic carrier headers: Zone; email",
                tag + "Generating daily columns for 1 days (from 2025-03-03 back)",
                tag + "Writing header (9 columns): Personnel No;Lastname;Initials;Unit;Zone;email;"
                      "Day1 Mon First Seen;Presence Count;Met Presence Goal",
                tag + "Writing employee data rows...",
                tag + "⚠️ Skipping employee ID 201: Details not found.",
                tag + "⚠️ Skipping employee Smit, J. (202): Activity data map entry missing.",
                tag + "Wrote 1 data rows.",
                tag + "Flushing CSV writer...",
                tag + "Finished building CSV.",
            }));
}

// The summary's figures are those a reader would count in the report's
// rows: the goal column's Yes and No, and the non-empty first-seen cells
// of each day; employees the report leaves out are not counted.
TEST(ReportTest, SummaryCountsWhatTheReportsRowsShow) {
  Fixture f = smallFixture();
  f.employees["201"] = nullptr;  // carrier without details
  f.add("202", {{"lastname", "Smit"}});
  f.activity.erase("202");  // details without activity
  f.add("203", {{"lastname", "Visser"}});  // listed, never present
  Config cfg;
  cfg.Query.RequiredDays = 2;
  const CivilDate start{2025, 3, 1};

  // Takes the same records, start and window length as the report built below; the comparison
  // means nothing if they differ.
  const ReportSummary s = summarizeReport(cfg, f.employees, f.activity, start, 3);
  EXPECT_EQ(s.RequiredDays, 2);
  EXPECT_EQ(s.GoBackDays, 3);
  EXPECT_EQ(s.Employees, 3);
  EXPECT_EQ(s.MetGoal, 1);     // Jansen: 1 and 3 March (2 March is not a present day)
  EXPECT_EQ(s.MissedGoal, 2);  // de Boer: 2 March only; Visser: never
  ASSERT_EQ(s.Days.size(), 3u);
  EXPECT_EQ(s.Days[0].Day, start);
  EXPECT_EQ(s.Days[2].Day, (CivilDate{2025, 3, 3}));

  const std::vector<std::vector<std::string>> rows = dataRows(build(cfg, f, start, 3));
  ASSERT_EQ(static_cast<int64_t>(rows.size()), s.Employees);
  int64_t yes = 0;
  std::vector<int64_t> perDay(3, 0);
  for (const auto& row : rows) {
    yes += row.back() == "Yes";
    // Without extra carrier fields or door columns each day takes one field, starting after the
    // four fixed ones. An unknown time is written as text, so it counts as non-empty just as it
    // counts as present in the summary.
    for (size_t d = 0; d < 3; ++d) perDay[d] += !row[4 + d].empty();
  }
  EXPECT_EQ(yes, s.MetGoal);
  for (size_t d = 0; d < 3; ++d) EXPECT_EQ(perDay[d], s.Days[d].Present) << "day " << d;
  // Fixed numbers as well, so that the report and the summary cannot pass by being wrong in the
  // same way: Jansen on days 1 and 3, de Boer on day 2.
  EXPECT_EQ(perDay, (std::vector<int64_t>{1, 1, 1}));
}

TEST(ReportTest, EmpNameFallsBackThroughTheIdentifiers) {
  struct Case {
    std::unordered_map<std::string, std::string> fields;
    std::string objectID;
    std::string want;
  };
  // The cases go down the order of choice: last name with initials, either one alone, the
  // personnel number, the object ID, then a fixed text. Values are trimmed first, a no-break space
  // included, and one that is blank after that counts as missing.
  const Case cases[] = {
      {{{"lastname", " Jansen "}, {"initials", "\u00A0A.\t"}}, "1", "Jansen, A."},
      {{{"lastname", "Jansen"}, {"initials", "  "}}, "1", "Jansen"},
      {{{"initials", "A."}, {"personnelnr", "P1"}}, "1", "A."},
      {{{"lastname", " "}, {"personnelnr", " P1 "}}, "1", "[PNr: P1]"},
      {{{"personnelnr", ""}}, "77", "[ID: 77]"},
      {{}, "", "[No Identifier]"},
  };
  for (const Case& c : cases) {
    Employee e;
    e.ObjectID = c.objectID;
    e.Fields = c.fields;
    EXPECT_EQ(empName(&e), c.want);
  }
  // A null employee has its own text, distinct from that of an employee without any identifier.
  EXPECT_EQ(empName(nullptr), "[Unknown Employee]");
}

}  // namespace
}  // namespace marvok
