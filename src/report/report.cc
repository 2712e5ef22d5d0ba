#include "report/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <vector>

#include "report/csv_writer.h"
#include "report/report_columns.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

namespace {

constexpr const char* kTag = "  [buildEmployeeCentricCSV] ";

void logLine(std::string_view text) { logToFile(fmt::format("{}{}", kTag, text)); }

// One employee in the report order. The lower-cased names are computed once
// here rather than in every comparison.
struct SortEntry {
  const std::string* id;
  const Employee* employee;  // null when the ID has no details
  std::string lastname;      // lower-cased
  std::string initials;      // lower-cased
};

bool reportOrder(const SortEntry& a, const SortEntry& b) {
  // Employees without details go first; they are only there to be skipped.
  if (!a.employee || !b.employee) {
    if (a.employee != b.employee) return !a.employee;
    return *a.id < *b.id;
  }
  if (a.lastname != b.lastname) return a.lastname < b.lastname;
  if (a.initials != b.initials) return a.initials < b.initials;
  const std::string& pa = a.employee->field("personnelnr");
  const std::string& pb = b.employee->field("personnelnr");
  if (pa != pb) return pa < pb;
  // Full ties are ordered by ID so that the same data gives the same bytes.
  return *a.id < *b.id;
}

std::vector<SortEntry> sortedEmployees(const EmployeeMap& employees) {
  std::vector<SortEntry> order;
  order.reserve(employees.size());
  for (const auto& [id, e] : employees) {
    SortEntry s{&id, e.get(), {}, {}};
    if (e) {
      s.lastname = lowerUnicode(e->field("lastname"));
      s.initials = lowerUnicode(e->field("initials"));
    }
    order.push_back(std::move(s));
  }
  std::sort(order.begin(), order.end(), reportOrder);
  return order;
}

// "HH:MM" into an existing cell, without a fresh allocation per cell.
void setHHMM(std::string& cell, int hours, int minutes) {
  if (hours < 0 || hours > 99 || minutes < 0 || minutes > 99) {
    cell = fmt::format("{:02d}:{:02d}", hours, minutes);
    return;
  }
  cell.assign({static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
               static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10)});
}

// Cells are reused from row to row, so assigning keeps their capacity.
void setOrClear(std::string& cell, const std::string* value) {
  if (value) {
    cell = *value;
  } else {
    cell.clear();
  }
}

// Fills `row` (already `cols.width()` long) for one employee.
void fillRow(const ReportColumns& cols, const Employee& e, const EmployeeActivity& act, const DoorTable& doors,
             std::vector<std::string>& row) {
  size_t k = 0;
  row[k++] = e.field("personnelnr");
  row[k++] = e.field("lastname");
  row[k++] = e.field("initials");
  row[k++] = e.field("unit");
  for (const auto& key : cols.extraKeys) row[k++] = e.field(key);

  int64_t present = 0;
  int64_t timedDays = 0;
  int64_t totalSeconds = 0;
  for (const int64_t dayNumber : cols.dayNumbers) {
    const DailyActivity* slot = act.ActivityData.find(dayNumber);
    const DailyActivity* day = slot && slot->Present ? slot : nullptr;

    std::string& firstSeen = row[k++];
    if (!day) {
      firstSeen.clear();
    } else if (day->FirstSeen.IsZero()) {
      firstSeen = "Present (Time Unknown)";
    } else {
      setHHMM(firstSeen, day->FirstSeen.Hour(), day->FirstSeen.Minute());
      totalSeconds += day->FirstSeen.SecondsOfDay();
      ++timedDays;
    }
    if (cols.showDoors) {
      const DoorDetails* door = day ? &doors.at(day->FirstDoor) : nullptr;
      setOrClear(row[k++], door ? &door->Name : nullptr);
      if (cols.doorLocation) setOrClear(row[k++], door ? &door->Location : nullptr);
      if (cols.doorSiteID) setOrClear(row[k++], door ? &door->SiteID : nullptr);
    }
    if (cols.showLastSeen) {
      std::string& lastSeen = row[k++];
      if (day && !day->LastSeen.IsZero()) {
        setHHMM(lastSeen, day->LastSeen.Hour(), day->LastSeen.Minute());
      } else {
        lastSeen.clear();
      }
    }
    if (day) ++present;
  }

  row[k++] = fmt::format("{}", present);
  row[k++] = present >= cols.requiredDays ? "Yes" : "No";
  if (cols.showAvgFirstSeen) {
    std::string& avg = row[k++];
    if (timedDays > 0) {
      const int64_t mean = totalSeconds / timedDays;  // truncated, as are the minutes
      setHHMM(avg, static_cast<int>(mean / 3600), static_cast<int>(mean % 3600 / 60));
    } else {
      avg.clear();
    }
  }
}

// Makes room for the whole report once the header and the first row are in,
// guessing a quarter more per row than the first one took. A string that
// doubles as it grows holds its old and new copies at once, about twice
// the report at the end; untouched room costs no memory.
void reserveForRows(std::string& buffer, size_t headerBytes, size_t rows) {
  const size_t rowBytes = buffer.size() - headerBytes;
  const size_t guess = headerBytes + (rowBytes + rowBytes / 4 + 16) * rows;
  if (guess > buffer.capacity() && guess < buffer.max_size() / 2) {
    try {
      buffer.reserve(guess);
    } catch (const std::bad_alloc&) {
      // Only a guess: without the room the string grows as it goes.
    }
  }
}

}  // namespace

std::string shortEnglishWeekday(const CivilDate& day) {
  static constexpr const char* kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return kNames[weekdayOf(day)];
}

std::string empName(const Employee* e) {
  if (!e) return "[Unknown Employee]";
  const std::string last = trimSpace(e->field("lastname"));
  const std::string initials = trimSpace(e->field("initials"));
  if (!last.empty() && !initials.empty()) return fmt::format("{}, {}", last, initials);
  if (!last.empty()) return last;
  if (!initials.empty()) return initials;
  const std::string pnr = trimSpace(e->field("personnelnr"));
  if (!pnr.empty()) return fmt::format("[PNr: {}]", pnr);
  if (!e->ObjectID.empty()) return fmt::format("[ID: {}]", e->ObjectID);
  return "[No Identifier]";
}

void forEachReportRow(const ReportColumns& cols, const EmployeeMap& employees, const ActivityMap& activity,
                      bool logSkips, const ReportRowSink& sink) {
  const std::vector<SortEntry> order = sortedEmployees(employees);
  std::vector<std::string> row(cols.width());
  for (const SortEntry& entry : order) {
    const std::string& id = *entry.id;
    if (!entry.employee) {
      if (logSkips) logLine(fmt::format("⚠️ Skipping employee ID {}: Details not found.", id));
      continue;
    }
    auto act = activity.find(id);
    if (act == activity.end()) {
      if (logSkips) {
        logLine(fmt::format("⚠️ Skipping employee {} ({}): Activity data map entry missing.",
                            empName(entry.employee), id));
      }
      continue;
    }
    fillRow(cols, *entry.employee, act->second, activity.Doors, row);
    sink(*entry.employee, id, row);
  }
}

Result<std::string> buildEmployeeCentricCSV(const Config& cfg, const EmployeeMap& relevantEmployees,
                                            const ActivityMap& activity, const CivilDate& startDate,
                                            const CivilDate& endDateInclusive, int goback) {
  logLine("Starting...");
  std::string buffer;
  CsvWriter writer(&buffer);

  logLine(fmt::format("Sorted {} relevant employees for CSV output.", relevantEmployees.size()));

  const ReportColumns cols = reportColumns(cfg, startDate, goback);
  logLine(fmt::format("Added dynamic carrier headers: {}", join(cols.extraHeaders, "; ")));
  logLine(fmt::format("Generating daily columns for {} days (from {} back)", goback,
                      formatDate(endDateInclusive)));

  const std::vector<std::string> header = headerRecord(cols);
  logLine(fmt::format("Writing header ({} columns): {}", header.size(), join(header, ";")));
  if (Status s = writer.writeRecord(header); !s.ok()) {
    logLine(fmt::format("❌ Error writing header to CSV buffer: {}", s.message()));
    return Status::Wrap(fmt::format("error writing CSV header: {}", s.message()), s);
  }

  const size_t headerBytes = buffer.size();
  logLine("Writing employee data rows...");
  int rowsWritten = 0;
  forEachReportRow(cols, relevantEmployees, activity, true,
                   [&](const Employee& e, const std::string& id, const std::vector<std::string>& row) {
                     if (Status s = writer.writeRecord(row); !s.ok()) {
                       logLine(fmt::format("⚠️ Error writing data row for {} ({}): {}", empName(&e), id, s.message()));
                       return;
                     }
                     ++rowsWritten;
                     if (rowsWritten == 1) reserveForRows(buffer, headerBytes, relevantEmployees.size());
                   });

  logLine(fmt::format("Wrote {} data rows.", rowsWritten));
  logLine("Flushing CSV writer...");
  if (const Status& s = writer.error(); !s.ok()) {
    logLine(fmt::format("❌ Error during CSV writing/flushing: {}", s.message()));
    return Status::Wrap(fmt::format("error writing CSV data: {}", s.message()), s);
  }
  logLine("Finished building CSV.");
  return Result<std::string>(std::move(buffer));
}

}  // namespace marvok
