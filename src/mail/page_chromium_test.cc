// The page with its Summary section as a browser engine lays it out
// (headless Chromium): the bars' measured lengths are in proportion to the
// counts they stand for, in the daily and in the weekly form. Chromium is a
// test-only reader (scripts/setup readers); it runs as root only without
// its sandbox. Not built into the sanitizer build.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mail/html_page.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// Added by the test only: writes, per row of the summary's bar table, the
// figure beside the bar and the measured widths of its bar cell and track.
constexpr const char* kMeasure = R"(<pre id="measured"></pre><script>
const rows = [];
for (const tr of document.querySelectorAll('td > table[width="300"]')) {
  const row = tr.closest('table').parentElement.closest('tr');
  const cells = row.children;
  let bar = 0, track = 0;
  for (const td of tr.querySelectorAll('td')) {
    const w = td.getBoundingClientRect().width;
    if (td.getAttribute('bgcolor') === '#004a99') bar += w; else track += w;
  }
  rows.push(cells[2].textContent + ' ' + bar + ' ' + track);
}
document.getElementById('measured').textContent = rows.join('\n');
</script>)";

struct Row {
  double figure = 0, bar = 0, track = 0;
};

std::vector<Row> measure(const std::string& page) {
  testing::TempDir dir;
  std::string html = page;
  html.insert(html.rfind("</body>"), kMeasure);
  dir.write("page.html", html);
  EXPECT_TRUE(std::filesystem::exists(kChromium)) << kChromium << " is missing: run scripts/setup readers";
  const testing::ProcessResult r = testing::runProcess(
      {kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + dir.file("profile"),
       "--window-size=800,1200", "--dump-dom", "file://" + dir.file("page.html")},
      testing::ProcessOptions{dir.path(), {"HOME=" + dir.path()}, ""}, std::chrono::seconds(120));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex("<pre id=\"measured\">([^<]*)</pre>"))) {
    ADD_FAILURE() << "no measurements in\n" << r.out << r.err;
    return {};
  }
  std::vector<Row> rows;
  std::istringstream in(m[1].str());
  for (Row row; in >> row.figure >> row.bar >> row.track;) rows.push_back(row);
  return rows;
}

PageInput pageWith(int days, int64_t employees, int64_t (*present)(int)) {
  PageInput p;
  p.Subject = "Marvok Door Activity Report";
  p.StartDate = "2025-03-01";
  p.CustomerName = "Acme";
  p.PartnerName = "Pellago";
  p.CsvFilename = "r.csv";
  p.EmployeeCount = static_cast<size_t>(employees);
  p.MonitoredDoors = {"Main"};
  p.LogoURL = "";
  PageSummary s{3, days, employees, 5, employees - 5, {}};
  for (int i = 0; i < days; ++i) s.Days.push_back({addDays(CivilDate{2025, 3, 1}, i), present(i)});
  p.Summary = s;
  return p;
}

void expectProportional(const std::vector<Row>& rows, int64_t employees, size_t wantRows) {
  ASSERT_EQ(rows.size(), wantRows);
  for (const Row& row : rows) {
    // Each row's bar and track fill the same 300 px; the bar's share is the
    // figure's share of the employees (to the pixel the page rounds to).
    EXPECT_NEAR(row.bar + row.track, kBarPixels, 0.01) << row.figure;
    EXPECT_NEAR(row.bar, row.figure * kBarPixels / static_cast<double>(employees), 0.5 + 0.01) << row.figure;
  }
}

TEST(PageInChromium, DailyBarsAreInProportionToTheCounts) {
  const std::vector<Row> rows = measure(buildHtmlPage(pageWith(7, 24, [](int i) -> int64_t {
    const int64_t counts[] = {24, 0, 6, 12, 18, 1, 23};
    return counts[i];
  })));
  expectProportional(rows, 24, 7);
  if (rows.size() == 7) {
    EXPECT_EQ(rows[0].bar, 300);
    EXPECT_EQ(rows[1].bar, 0);
    EXPECT_EQ(rows[3].bar, 2 * rows[2].bar);
    EXPECT_EQ(rows[4].bar, 3 * rows[2].bar);
  }
}

TEST(PageInChromium, WeeklyBarsBeyondThirtyOneDaysShowTheAverage) {
  // 45 days: six full weeks and three days; week k has k+1 of 7 present every day.
  const std::vector<Row> rows = measure(buildHtmlPage(pageWith(45, 7, [](int i) -> int64_t { return i / 7 + 1; })));
  expectProportional(rows, 7, 7);
  for (size_t k = 0; k < rows.size() && k < 7; ++k) EXPECT_EQ(rows[k].figure, std::min<double>(k + 1, 7)) << k;
}

}  // namespace
}  // namespace marvok
