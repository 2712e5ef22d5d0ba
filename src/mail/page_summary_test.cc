#include "mail/page_summary.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "mail/html_page.h"

namespace marvok {
namespace {

PageInput pageWith(const PageSummary& s) {
  PageInput p;
  p.Subject = "S";
  p.StartDate = "2025-03-01";
  p.EndDateInclusive = "2025-03-07";
  p.CustomerName = "C";
  p.PartnerName = "P";
  p.CsvFilename = "r.csv";
  p.EmployeeCount = static_cast<size_t>(s.Employees);
  p.MonitoredDoors = {"Main"};
  p.Summary = s;
  return p;
}

// `days` days from 2025-03-01, day i with presence present(i).
PageSummary summaryOf(int days, int64_t employees, int64_t (*present)(int)) {
  PageSummary s{3, days, employees, 7, employees - 7, {}};
  for (int i = 0; i < days; ++i) s.Days.push_back({addDays(CivilDate{2025, 3, 1}, i), present(i)});
  return s;
}

// The summary section of a page, from its heading to the next heading.
std::string sectionOf(const std::string& page) {
  const size_t from = page.find("<h2>Summary</h2>");
  const size_t to = page.find("<h2>Attached File</h2>");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return page.substr(from, to - from);
}

// The widths of the bar cells (the dark ones) in the order of the rows.
std::vector<int> barWidths(const std::string& section) {
  std::vector<int> out;
  const std::regex bar("<td width=\"(\\d+)\" height=\"14\" bgcolor=\"#004a99\"");
  for (std::sregex_iterator it(section.begin(), section.end(), bar), end; it != end; ++it)
    out.push_back(std::stoi((*it)[1]));
  return out;
}

TEST(PageSummary, GoalCountsAndOneBarPerDayBetweenTheDoorsAndTheAttachment) {
  PageSummary s = summaryOf(7, 20, [](int i) -> int64_t { return i == 5 || i == 6 ? 0 : 4 * i + 2; });
  s.MetGoal = 12;
  s.MissedGoal = 8;
  const std::string page = buildHtmlPage(pageWith(s));
  const std::string section = sectionOf(page);
  ASSERT_FALSE(section.empty()) << page;
  EXPECT_LT(page.find("Monitored Doors:"), page.find("<h2>Summary</h2>"));
  for (const char* text : {
           "<p><strong>Goal:</strong> present on at least <strong>3</strong> of the <strong>7</strong> days.</p>",
           "<p><strong>Met the goal:</strong> 12 of 20 employees. <strong>Did not meet it:</strong> 8.</p>",
           "<strong>Present per day</strong>",
           ">Sat 2025-03-01</td>",
           ">Fri 2025-03-07</td>",
       })
    EXPECT_NE(section.find(text), std::string::npos) << text << "\n" << section;
  // 2, 6, 10, 14, 18 of 20 present: 30, 90, 150, 210, 270 of 300 px; the
  // two days nobody came have no bar cell, only the track.
  EXPECT_EQ(barWidths(section), (std::vector<int>{30, 90, 150, 210, 270}));
  EXPECT_NE(section.find("bgcolor=\"#e6ecf5\" style=\"width: 300px;"), std::string::npos);
  EXPECT_EQ(pageWith(s).Summary.has_value(), true);

  PageInput without = pageWith(s);
  without.Summary.reset();
  EXPECT_EQ(buildHtmlPage(without).find("Summary"), std::string::npos);
}

TEST(PageSummary, WindowsBeyondThirtyOneDaysShowTheWeeksAverage) {
  // 31 days: still one bar a day. 32 days: five weeks and a 4-day rest.
  EXPECT_EQ(barWidths(summarySection(summaryOf(31, 10, [](int) -> int64_t { return 5; }))).size(), 31u);
  const PageSummary s = summaryOf(32, 10, [](int i) -> int64_t { return i < 7 ? (i < 2 ? 0 : 7) : 10; });
  const std::string section = summarySection(s);
  // Week one: 5 days of 7 present, 2 days none: 5.0 on average, 150 px.
  EXPECT_EQ(barWidths(section), (std::vector<int>{150, 300, 300, 300, 300}));
  EXPECT_NE(section.find("<strong>Present per week, on average</strong>"), std::string::npos);
  EXPECT_NE(section.find(">03-01 to 03-07</td>"), std::string::npos) << section;
  EXPECT_NE(section.find(">03-29 to 04-01</td>"), std::string::npos) << section;
  EXPECT_NE(section.find(">5.0</td>"), std::string::npos);
  EXPECT_NE(section.find(">10.0</td>"), std::string::npos);
  EXPECT_EQ(section.find(">Sat 2025-03-01</td>"), std::string::npos);
}

TEST(PageSummary, BarLengthIsTheShareOfTheReportsEmployees) {
  struct Case { double value; int64_t employees; int px; };
  const Case cases[] = {{0, 10, 0}, {10, 10, 300}, {1, 3, 100}, {2, 3, 200}, {1, 600, 1}, {1, 601, 0},
                        {5, 0, 0},  {12, 10, 300}, {2.5, 5, 150}};
  for (const Case& c : cases) EXPECT_EQ(barPixels(c.value, c.employees), c.px) << c.value << " of " << c.employees;
}

// Outlook lays HTML out with Word's engine, and webmail drops much CSS:
// the section is tables, bgcolor, widths and inline styles only.
TEST(PageSummary, UsesOnlyWhatEveryMailClientRenders) {
  const std::string section = summarySection(summaryOf(40, 9, [](int i) -> int64_t { return i % 9; })) +
                              summarySection(summaryOf(7, 9, [](int i) -> int64_t { return i; }));
  const char* forbidden[] = {"<img",     "<script", "<svg",  "<canvas",         "<div",      "<style", "class=",
                             "display:", "flex",    "grid",  "position",        "float",     "url(",   "calc(",
                             "var(",     "rgba(",   "@media", "background-image", "max-width", "border-radius",
                             "box-shadow", "<span", "javascript:", "onload"};
  for (const char* f : forbidden) EXPECT_EQ(section.find(f), std::string::npos) << f;
  // Every bar cell carries its width both as the attribute and as the style.
  const std::regex cell("<td width=\"(\\d+)\" height=\"14\" bgcolor=\"#[0-9a-f]{6}\" style=\"width: (\\d+)px;");
  int cells = 0;
  for (std::sregex_iterator it(section.begin(), section.end(), cell), end; it != end; ++it, ++cells)
    EXPECT_EQ((*it)[1], (*it)[2]);
  EXPECT_GT(cells, 12);
}

}  // namespace
}  // namespace marvok
