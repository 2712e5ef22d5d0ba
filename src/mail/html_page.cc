/*
 * Builds the report e-mail's HTML as one string, from top to bottom, out of a PageInput.
 * buildHtmlPage appends the fixed markup and calls helpers for the parts that vary with the
 * report. Two of them, firstSeenPhrase and lastSeenPhrase, return plain text that the caller must
 * escape; the others return finished markup that must not be escaped again. An empty file name
 * means that file is not attached, and attachedFilesSentence and fileNote both test it, so the two
 * must keep agreeing. Nothing is remembered between calls.
 */
#include "mail/html_page.h"

#include <fmt/format.h>

#include <algorithm>

#include "mail/html_escape.h"
#include "base/log.h"

namespace marvok {

namespace {

// One embedded style sheet: a grey page, a centred white card of at most
// 650 px, dark blue headings with a grey rule and a light blue info box.
constexpr const char* kStyle =
    "<style>\n"
    "  body { margin: 0; padding: 20px; background-color: #f2f2f2; font-family: Arial, sans-serif; "
    "color: #333333; }\n"
    "  .container { max-width: 650px; margin: 0 auto; background-color: #ffffff; "
    "border: 1px solid #dddddd; border-radius: 8px; box-shadow: 0 2px 6px rgba(0, 0, 0, 0.08); "
    "overflow: hidden; }\n"
    "  .header { padding: 16px 24px; border-bottom: 1px solid #eeeeee; }\n"
    "  .header img { display: block; max-height: 40px; }\n"
    "  .content { padding: 8px 24px 24px; font-size: 14px; line-height: 1.5; }\n"
    "  h2 { margin: 20px 0 10px; padding-bottom: 6px; color: #004a99; font-size: 18px; "
    "border-bottom: 2px solid #dddddd; }\n"
    "  .info-box { margin: 12px 0; padding: 12px 16px; background-color: #eef4ff; "
    "border-left: 4px solid #004a99; }\n"
    "  .info-box p { margin: 6px 0; }\n"
    "  .info-box ul { margin: 6px 0; padding-left: 22px; }\n"
    "  code { padding: 1px 4px; background-color: #f4f4f4; border-radius: 3px; }\n"
    "  .footer { padding: 12px 24px; border-top: 1px solid #eeeeee; background-color: #fafafa; "
    "color: #888888; font-size: 12px; text-align: center; }\n"
    "</style>\n";

// Plain text, not markup: the quotes and any later special characters are escaped by
// buildHtmlPage, so an entity written here would show up literally.
std::string firstSeenPhrase(bool firstSeenGlobal) {
  return firstSeenGlobal ? "first registration ('First Seen' based on *any* door activity)"
                         : "first registration ('First Seen' based on activity at one of the *monitored* doors)";
}

// Starts with a space and "and" because it is appended straight to firstSeenPhrase; when empty,
// the sentence runs on to " per day" without a gap.
std::string lastSeenPhrase(bool showLastSeen) {
  return showLastSeen ? " and optionally the last registration ('Last Seen' based on *any* door activity)" : "";
}

// A door is marked when its name equals an entry of notFound byte for byte. The raw names are
// compared and escaped only for output, so "A&B" is found and then shown as A&amp;B. Order and
// duplicates are kept, and no doors give an empty list element.
std::string doorList(const std::vector<std::string>& doors, const std::vector<std::string>& notFound) {
  std::string out = "<ul>";
  for (const auto& d : doors) {
    const bool missing = std::find(notFound.begin(), notFound.end(), d) != notFound.end();
    out += "<li>" + htmlEscape(d) + (missing ? " <em>(not found in the database)</em>" : "") + "</li>";
  }
  out += "</ul>";
  return out;
}

// Which files are attached: the CSV alone reads as it always has; the
// workbook alone takes the CSV's place; both are named together.
std::string attachedFilesSentence(const PageInput& in) {
  const std::string csv = "<code>" + htmlEscape(in.CsvFilename) + "</code>";
  const std::string book = "<code>" + htmlEscape(in.WorkbookFilename) + "</code>";
  if (in.WorkbookFilename.empty()) {
    return "<p>The attached CSV file (" + csv + ") contains an overview of employee activity.</p>\n";
  }
  if (in.CsvFilename.empty()) {
    return "<p>The attached Excel workbook (" + book + ") contains an overview of employee activity.</p>\n";
  }
  return "<p>The attached CSV file (" + csv + ") and Excel workbook (" + book +
         ") contain the same overview of employee activity.</p>\n";
}

// Uses the same tests as attachedFilesSentence, so the note about the separator appears only where
// that sentence names a CSV file.
std::string fileNote(const PageInput& in) {
  if (in.WorkbookFilename.empty()) {
    return "<p><em>Note: The file uses semicolon (<code>;</code>) as a separator.</em></p>\n";
  }
  const std::string book =
      "The workbook opens in Excel or LibreOffice as it is: sheet <code>Report</code> holds the rows, sheet "
      "<code>Summary</code> the figures.";
  if (in.CsvFilename.empty()) return "<p><em>Note: " + book + "</em></p>\n";
  return "<p><em>Note: The CSV file uses semicolon (<code>;</code>) as a separator. " + book + "</em></p>\n";
}

}  // namespace

// AbsentIncluded is decided first and its branch returns for every count, so the texts below it
// speak only of people who used a door. A count of zero gets a sentence of its own in both
// branches instead of reading "0 employees". The dates go in without escaping and so must hold no
// markup.
std::string reportDescription(const PageInput& in) {
  if (in.AbsentIncluded) {
    if (in.EmployeeCount == 0) {
      return fmt::format(
          "The report covers the period from <strong>{}</strong> to <strong>{}</strong>. No employees of the "
          "report's units were found.",
          in.StartDate, in.EndDateInclusive);
    }
    return fmt::format(
        "The report covers the period from <strong>{}</strong> to <strong>{}</strong> and includes data for "
        "<strong>{}</strong> employees of the report's units, including those who did not use any of the monitored "
        "doors.",
        in.StartDate, in.EndDateInclusive, in.EmployeeCount);
  }
  if (in.EmployeeCount > 0) {
    return fmt::format(
        "The report covers the period from <strong>{}</strong> to <strong>{}</strong> and includes data for "
        "<strong>{}</strong> employees who used one or more of the monitored doors.",
        in.StartDate, in.EndDateInclusive, in.EmployeeCount);
  }
  return fmt::format(
      "The report covers the period from <strong>{}</strong> to <strong>{}</strong>. No employees were found "
      "with activity at the monitored doors during this period.",
      in.StartDate, in.EndDateInclusive);
}

std::string buildHtmlPage(const PageInput& in) {
  std::string p;
  p += "<!DOCTYPE html>\n";
  p += "<html lang=\"en\">\n";
  p += "<head>\n";
  p += "<meta charset=\"UTF-8\">\n";
  p += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  p += "<title>" + in.Subject + "</title>\n";
  // The class names used from here on (container, header, content, info-box, footer) are the
  // selectors of this style sheet; renaming one means changing both places.
  p += kStyle;
  p += "</head>\n";
  p += "<body>\n";
  p += "<div class=\"container\">\n";
  // The whole header element is left out, not just the image, because its padding and bottom
  // border would still show as an empty band.
  if (!in.LogoURL.empty()) {
    p += "<div class=\"header\"><img src=\"" + htmlEscape(in.LogoURL) + "\" alt=\"Marvok Logo\"></div>\n";
  }
  p += "<div class=\"content\">\n";
  p += "<h2>Door Activity Report</h2>\n";
  p += "<div class=\"info-box\">\n";
  p += "<p><strong>Customer:</strong> " + htmlEscape(in.CustomerName) + "</p>\n";
  p += "<p>" + reportDescription(in) + "</p>\n";
  p += "<p><strong>Monitored Doors:</strong></p>\n";
  p += doorList(in.MonitoredDoors, in.DoorsNotFound) + "\n";
  p += "</div>\n";
  // The section brings its own markup and is inserted unescaped; without a summary the page goes
  // straight from the info box to the attachment heading.
  if (in.Summary) p += summarySection(*in.Summary);
  p += "<h2>Attached File</h2>\n";
  p += attachedFilesSentence(in);
  // Both phrases are escaped here, which turns 'First Seen' into &#39;First Seen&#39;. The parts
  // form one sentence, so the spaces at the joins matter.
  p += "<p>Columns show the " + htmlEscape(firstSeenPhrase(in.FirstSeenGlobal)) +
       htmlEscape(lastSeenPhrase(in.ShowLastSeen)) +
       " per day, configured employee details, presence summary, and optionally the first target door used.</p>\n";
  p += fileNote(in);
  p += "</div>\n";
  p += "<div class=\"footer\">Generated by Marvok Connect v";
  p += appVersion;
  p += " &nbsp;&nbsp;|&nbsp;&nbsp; Partner: " + htmlEscape(in.PartnerName) + "</div>\n";
  p += "</div>\n";
  p += "</body>\n";
  p += "</html>";
  return p;
}

}  // namespace marvok
