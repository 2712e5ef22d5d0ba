/*
 * Turns the report's figures into the HTML of the summary section. summarySection writes the
 * sentences and the table around the rows; bars reduces the days to labelled values, one per day
 * or per week, and barRow draws each value with the width from barPixels. No state is kept between
 * calls, and the text goes into the HTML unescaped, which works because it consists of numbers,
 * dates and fixed words.
 */
#include "mail/page_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace marvok {

namespace {

// Indexed by weekdayOf, so the order must match its numbering, with Sunday as 0.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The page tests find the bar cells by this exact value, so a change here must be made there too.
constexpr const char* kBarColour = "#004a99";
constexpr const char* kTrackColour = "#e6ecf5";

struct Bar {
  std::string label;
  // Kept unrounded for the width, while shown is rounded for the reader: an average of 16 / 3
  // reads 5.3, yet of 10 employees it draws 160 px, not 159.
  double value = 0;
  std::string shown;  // the figure beside the bar
};

// One bar cell (or the rest of the track): a fixed width in both the
// attribute (Outlook) and the style (the others), a non-breaking space of a
// 1 px font so that no client drops an empty cell or makes it taller.
std::string cell(int width, const char* colour) {
  return fmt::format(
      "<td width=\"{0}\" height=\"14\" bgcolor=\"{1}\" style=\"width: {0}px; height: 14px; background-color: {1}; "
      "font-size: 1px; line-height: 1px;\">&nbsp;</td>",
      width, colour);
}

std::string barRow(const Bar& b, int64_t employees) {
  const int width = barPixels(b.value, employees);
  std::string track;
  // A part without width gets no cell at all. The two widths add up to kBarPixels: 6 of 24
  // employees give a bar of 75 px and a track of 225 px.
  if (width > 0) track += cell(width, kBarColour);
  if (width < kBarPixels) track += cell(kBarPixels - width, kTrackColour);
  return fmt::format(
      "<tr><td width=\"130\" style=\"padding: 2px 8px 2px 0; font-size: 12px; white-space: nowrap;\">{}</td>"
      "<td width=\"{}\" style=\"padding: 2px 0;\"><table role=\"presentation\" width=\"{}\" cellpadding=\"0\" "
      "cellspacing=\"0\" border=\"0\" style=\"border-collapse: collapse;\"><tr>{}</tr></table></td>"
      "<td style=\"padding: 2px 0 2px 8px; font-size: 12px; white-space: nowrap;\">{}</td></tr>\n",
      b.label, kBarPixels, kBarPixels, track, b.shown);
}

std::string dayLabel(const CivilDate& d) { return fmt::format("{} {}", kWeekdays[weekdayOf(d)], formatDate(d)); }

std::vector<Bar> bars(const PageSummary& s) {
  std::vector<Bar> out;
  if (s.Days.size() <= kMaxDailyBars) {
    for (const auto& d : s.Days) out.push_back(Bar{dayLabel(d.Date), static_cast<double>(d.Present),
                                                  std::to_string(d.Present)});
    return out;
  }
  // Weeks are counted from the first day of the window, not from a weekday. The last one may be
  // shorter and is divided by its own length: 45 days give six full weeks and one of 3 days.
  for (size_t at = 0; at < s.Days.size(); at += 7) {
    const size_t end = std::min(at + 7, s.Days.size());
    int64_t sum = 0;
    for (size_t i = at; i < end; ++i) sum += s.Days[i].Present;
    const double average = static_cast<double>(sum) / static_cast<double>(end - at);
    // substr(5) drops the year, so 2025-03-01 becomes 03-01. A last week of a single day, as with
    // 36 days, shows its full date instead of a range.
    const std::string label = end - at == 1 ? formatDate(s.Days[at].Date)
                                            : fmt::format("{} to {}", formatDate(s.Days[at].Date).substr(5),
                                                          formatDate(s.Days[end - 1].Date).substr(5));
    out.push_back(Bar{label, average, fmt::format("{:.1f}", average)});
  }
  return out;
}

}  // namespace

int barPixels(double value, int64_t employees) {
  // Also keeps the division below from a zero divisor.
  if (employees <= 0 || value <= 0) return 0;
  // Halves round up: 1 of 600 is 0.5 px and gives 1, while 1 of 601 gives 0. The clamp holds a
  // count above the number of employees to the full bar: 12 of 10 would be 360 px and becomes 300.
  const double px = std::round(value * kBarPixels / static_cast<double>(employees));
  return static_cast<int>(std::clamp(px, 0.0, static_cast<double>(kBarPixels)));
}

std::string summarySection(const PageSummary& s) {
  std::string p = "<h2>Summary</h2>\n";
  p += fmt::format("<p><strong>Goal:</strong> present on at least <strong>{}</strong> of the <strong>{}</strong> "
                   "days.</p>\n",
                   s.RequiredDays, s.GoBackDays);
  p += fmt::format("<p><strong>Met the goal:</strong> {} of {} employees. <strong>Did not meet it:</strong> "
                   "{}.</p>\n",
                   s.MetGoal, s.Employees, s.MissedGoal);
  // Must test the same limit as bars, or the caption would name days over weekly rows.
  p += s.Days.size() <= kMaxDailyBars ? "<p><strong>Present per day</strong> (the full bar is every employee of the "
                                        "report):</p>\n"
                                      : "<p><strong>Present per week, on average</strong> (the full bar is every "
                                        "employee of the report):</p>\n";
  p += "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
       "style=\"border-collapse: collapse;\">\n";
  for (const Bar& b : bars(s)) p += barRow(b, s.Employees);
  p += "</table>\n";
  return p;
}

}  // namespace marvok
