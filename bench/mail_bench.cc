// Builds the report for a large site (20,000 employees over 365 days, every
// column switched on) and then the e-mail carrying it, written through the
// SMTP data phase's transformation as it is sent (to a sink that only counts),
// and prints how long the message took, its size and the process's peak
// memory, as "name: value" lines.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "mail/boundary.h"
#include "mail/mail_date.h"
#include "mail/message.h"
#include "mail/smtp_data.h"
#include "report/report.h"
#include "report/report_file.h"
#include "base/log.h"
#include "base/records.h"
#include "base/timepoint.h"
#include "site_fixture.h"

namespace {

using marvok::addDays;
using marvok::bench::CpuTime;
using marvok::bench::cpuTime;
using marvok::bench::peakRSSKiB;
using marvok::bench::seconds;
using Clock = std::chrono::steady_clock;

constexpr int kEmployees = 20000;
using marvok::bench::kDays;

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main() {
  // The report and the message log their progress; without a run log those
  // lines would go to standard error among the figures.
  if (!marvok::openLogFile("/dev/null").ok()) return 1;
  const marvok::Config cfg = marvok::bench::allColumnsConfig();
  const marvok::bench::YearSite site(kEmployees);

  const auto r0 = Clock::now();
  const CpuTime rc0 = cpuTime();
  marvok::Result<std::string> csv =
      marvok::buildEmployeeCentricCSV(cfg, site.employees, site.activity, site.start, site.endInclusive, kDays);
  const auto r1 = Clock::now();
  const CpuTime rc1 = cpuTime();
  if (!csv.ok()) {
    std::fprintf(stderr, "report build failed: %s\n", csv.status().ToString().c_str());
    return 1;
  }
  const long reportKiB = peakRSSKiB();

  marvok::Result<std::string> boundary = marvok::makeBoundary(marvok::secureRandomBytes);
  if (!boundary.ok()) {
    std::fprintf(stderr, "no boundary: %s\n", boundary.status().ToString().c_str());
    return 1;
  }

  const std::string first = marvok::formatDate(site.start), last = marvok::formatDate(site.endInclusive);
  marvok::MessageInput in;
  in.From = "reports@bench.example";
  in.Recipients = {"facility.manager@bench.example", "hr@bench.example"};
  in.Page.Subject = "Marvok Door Activity Report: " + first + " - " + last;
  in.Page.StartDate = first;
  in.Page.EndDateInclusive = last;
  in.Page.CustomerName = "Bench Site B.V.";
  in.Page.PartnerName = "Pellago";
  in.Page.CsvFilename = marvok::reportFileName(addDays(site.endInclusive, 1));
  in.Page.EmployeeCount = site.employees.size();
  in.Page.MonitoredDoors = {"Main Entrance", "Staff Gate", "Garage North"};
  in.Page.ShowLastSeen = true;
  // The message input refers to the report, so the figure below is what the
  // message adds on top of the one copy of the report.
  const std::string report = std::move(csv).value();
  const size_t reportBytes = report.size();
  in.Attachments = {{in.Page.CsvFilename, marvok::kCsvContentType, report}};

  // Time of each stage as prepareMessage reports it.
  std::vector<std::pair<std::string, Clock::time_point>> stages;
  const auto m0 = Clock::now();
  const CpuTime mc0 = cpuTime();
  const marvok::PreparedMessage message =
      marvok::prepareMessage(in, boundary.value(), marvok::formatMailDate(std::time(nullptr)),
                             [&](const std::string& line) { stages.emplace_back(line, Clock::now()); });
  // The message goes through the data phase's transformation as it does on
  // the wire; the blocks are counted, not kept.
  size_t messageBytes = 0, lines = 0, longest = 0, current = 0, wireBytes = 0;
  marvok::SmtpDataWriter wire([&](std::string_view block) {
    wireBytes += block.size();
    return marvok::Status::OK();
  });
  const marvok::Status written = marvok::writeMessage(message, [&](std::string_view piece) {
    messageBytes += piece.size();
    for (char c : piece) {
      if (c == '\n') {
        ++lines;
        if (current > longest) longest = current;
        current = 0;
      } else {
        ++current;
      }
    }
    return wire.write(piece);
  });
  const marvok::Status finished = written.ok() ? wire.finish() : written;
  const auto m1 = Clock::now();
  const CpuTime mc1 = cpuTime();
  const long peakKiB = peakRSSKiB();
  if (!finished.ok()) {
    std::fprintf(stderr, "message not written: %s\n", finished.ToString().c_str());
    return 1;
  }

  std::printf("benchmark: e-mail message for %d employees x %d days, all columns on\n", kEmployees, kDays);
  std::printf("report build wall s: %.3f\n", seconds(r1 - r0));
  std::printf("report build cpu s: %.3f (user %.3f, sys %.3f)\n", (rc1.user - rc0.user) + (rc1.sys - rc0.sys),
              rc1.user - rc0.user, rc1.sys - rc0.sys);
  std::printf("report bytes: %zu (%.1f MiB)\n", reportBytes, mib(reportBytes));
  std::printf("message build and data phase wall s: %.3f\n", seconds(m1 - m0));
  std::printf("message build and data phase cpu s: %.3f (user %.3f, sys %.3f)\n", (mc1.user - mc0.user) + (mc1.sys - mc0.sys),
              mc1.user - mc0.user, mc1.sys - mc0.sys);
  std::printf("message build and data phase MiB/s of report (cpu): %.1f\n",
              mib(reportBytes) / ((mc1.user - mc0.user) + (mc1.sys - mc0.sys)));
  auto previous = m0;
  for (const auto& [line, at] : stages) {
    std::string name = line;
    const auto p = name.find("] ");
    if (p != std::string::npos) name = name.substr(p + 2);
    if (name.size() > 60) name = name.substr(0, 57) + "...";
    std::printf("  stage wall s: %.3f until \"%s\"\n", seconds(at - previous), name.c_str());
    previous = at;
  }
  std::printf("message bytes: %zu (%.1f MiB, %.3f x the report)\n", messageBytes, mib(messageBytes),
              static_cast<double>(messageBytes) / static_cast<double>(reportBytes));
  std::printf("data phase bytes: %zu\n", wireBytes);
  std::printf("message lines: %zu (longest %zu bytes without CR LF)\n", lines, longest > 0 ? longest - 1 : 0);
  std::printf("peak rss after report MiB: %.1f\n", reportKiB / 1024.0);
  std::printf("peak rss MiB: %.1f\n", peakKiB / 1024.0);
  std::printf("peak rss added by message MiB: %.1f\n", (peakKiB - reportKiB) / 1024.0);
  marvok::closeLogFile();
  return 0;
}
