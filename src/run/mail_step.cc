#include "run/mail_step.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "config/unit_match.h"
#include "mail/recipients.h"
#include "report/report_name.h"
#include "report/report_workbook.h"
#include "report/team_report.h"

namespace marvok {

namespace {

// The console line of an entry's mail names the entry: before the closing
// "." of a failure, at the end of a success.
std::string withEntryName(std::string line, const std::string& name) {
  if (!line.empty() && line.back() == '.') {
    line.insert(line.size() - 1, " (" + name + ")");
  } else {
    line += " (" + name + ")";
  }
  return line;
}

}  // namespace

std::string teamReportFileName(const CivilDate& day, const std::string& name, ReportFormat format) {
  const std::string file = format == ReportFormat::Xlsx ? workbookFileName(day) : reportFileName(day);
  const size_t dot = file.rfind('.');
  return file.substr(0, dot) + "-" + name + file.substr(dot);  // before ".csv" / ".xlsx"
}

MailStepOutcome runMailStep(const MailStepInput& in, const MailEnv& baseEnv, std::ostream& out) {
  const Config& cfg = *in.cfg;
  MailStepOutcome step;
  MailEnv env = baseEnv;
  if (!env.StepDeadline) env.StepDeadline = Deadline::After(kMailStepLimit);
  auto show = [&](const std::string& line) {
    out << line << "\n";
    out.flush();
    step.Console += line + "\n";
  };
  auto count = [&](const MailOutcome& m) {
    if (m.Sent) {
      ++step.Sent;
    } else {
      ++step.Failed;
      // Once the server could not be reached, the other mails are tried
      // once each, without the waits.
      if (m.ServerUnreachable && !env.OneAttempt) {
        env.OneAttempt = true;
        logToFile("  [sendEmail] The mail server could not be reached: the remaining e-mails are tried once each, "
                  "without waits.");
      }
    }
  };

  const std::string& siteSubject = in.subject;
  if (cfg.Distribution.empty() || !splitRecipients(cfg.SMTP.SendTo).empty()) {
    logToFile(fmt::format("Preparing to send email. Subject: '{}', To: '{}'", siteSubject, cfg.SMTP.SendTo));
    // The mail step's attempts are run-log lines; this is its one final outcome.
    const MailOutcome mail =
        sendEmailWithAttachment(cfg, siteSubject, in.firstDay, in.lastDay, in.customerName, *in.siteAttachments,
                                in.siteEmployees, cfg.Doors, in.partnerName, env);
    show(mail.ConsoleLine);
    count(mail);
  } else {
    logToFile("No whole-site e-mail: smtp.sendto names nobody; only the distribution's e-mails are sent.");
  }

  for (const DistributionEntry& entry : cfg.Distribution) {
    const std::string& name = entry.Name;
    if (env.StepDeadline->Passed()) {
      const std::string line = fmt::format(
          "❌ E-mail not sent ({}): the mail step's time limit ({} min) had passed.", name, kMailStepLimit.count());
      logToFile(fmt::format("[{}] {}", name, line));
      show(line);
      ++step.Failed;
      continue;
    }
    logToFile(fmt::format("[{}] Building the report of the units {}...", name, join(entry.Units, "; ")));
    // The entry's own copy of the configuration: its readers, and its units
    // as the report's (the page says whether absent employees are listed).
    Config entryCfg = cfg;
    entryCfg.SMTP.SendTo = entry.SendTo;
    entryCfg.Report.Units = entry.Units;
    const std::string subject = fmt::format("{} ({})", siteSubject, name);
    TeamReportInput build;
    build.Cfg = &entryCfg;
    build.Employees = employeesOfUnits(*in.employees, UnitSet(entry.Units));
    build.Activity = in.activity;
    build.StartDate = in.startDate;
    build.EndDateInclusive = in.endDateInclusive;
    build.GoBack = in.goback;
    build.Title = subject;
    build.CustomerName = in.customerName;
    build.Created = in.created;
    Result<TeamReport> report = buildTeamReport(std::move(build));
    if (!report.ok()) {
      const std::string line = fmt::format("❌ Error building the report ({}): {}", name, report.status().message());
      logToFile(fmt::format("[{}] {}", name, line));
      show(line);
      ++step.Failed;
      continue;
    }
    const TeamReport& r = report.value();
    logToFile(fmt::format("[{}] ✅ Report built: {} employees ({} met the goal, {} missed it), {} bytes.", name,
                          r.Summary.Employees, r.Summary.MetGoal, r.Summary.MissedGoal,
                          r.Csv.size() + r.Workbook.size()));
    if (r.Employees.empty()) {
      const std::string warning = fmt::format(
          "⚠️ Distribution entry '{}': no employee of its units is in the report; it is sent without employees.",
          name);
      logToFile(fmt::format("[{}] {}", name, warning));
      show(warning);
    }
    // The same files as the whole-site mail's, the CSV first.
    std::vector<MailAttachment> attachments;
    if (cfg.Report.writes(ReportFormat::Csv))
      attachments.push_back({teamReportFileName(in.today, name, ReportFormat::Csv), kCsvContentType, r.Csv});
    if (cfg.Report.writes(ReportFormat::Xlsx)) {
      attachments.push_back(
          {teamReportFileName(in.today, name, ReportFormat::Xlsx), kWorkbookContentType, r.Workbook});
    }
    logToFile(fmt::format("[{}] Preparing to send email. Subject: '{}', To: '{}'", name, subject, entry.SendTo));
    const MailOutcome mail = sendEmailWithAttachment(entryCfg, subject, in.firstDay, in.lastDay, in.customerName,
                                                     attachments, static_cast<size_t>(r.Summary.Employees), cfg.Doors,
                                                     in.partnerName, env);
    logToFile(fmt::format("[{}] {}", name, mail.Sent ? "E-mail sent." : "E-mail not sent: " + mail.Error));
    show(withEntryName(mail.ConsoleLine, name));
    count(mail);
  }
  if (!cfg.Distribution.empty()) {
    const std::string summary = fmt::format("E-mails: {} sent, {} failed.", step.Sent, step.Failed);
    logToFile(summary);
    show(summary);
  }
  return step;
}

}  // namespace marvok
