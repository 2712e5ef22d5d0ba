/*
 * Sends the run's e-mails one after another: the whole-site report first, then one mail per
 * distribution entry with a report built for that entry's units. The outcomes are gathered in one
 * MailStepOutcome as counts, console lines and notes on what was not sent. A single MailEnv
 * carries the deadline and the retry setting from mail to mail, so time spent or a server found
 * unreachable early on affects the later ones. An entry that fails is recorded and the loop goes
 * on with the next.
 */
#include "run/mail_step.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "config/unit_match.h"
#include "mail/recipients.h"
#include "report/report_name.h"
#include "report/report_summary.h"
#include "report/report_workbook.h"
#include "report/team_report.h"
#include "run/report_notes.h"

namespace marvok {

// Splits at the last dot, so "x.csv" with the name Ops becomes "x-Ops.csv". The two file name
// functions must return a name with a dot, since substr throws when given npos.
std::string teamReportFileName(const CivilDate& day, const std::string& name, ReportFormat format) {
  const std::string file = format == ReportFormat::Xlsx ? workbookFileName(day) : reportFileName(day);
  const size_t dot = file.rfind('.');
  return file.substr(0, dot) + "-" + name + file.substr(dot);  // before ".csv" / ".xlsx"
}

// Recognises lines by how they begin, so these prefixes must stay in step with the wording of the
// lines that the mail client produces. With the name Ops, an attempt line reads "E-mail (Ops)
// attempt ..." after its sign.
std::string withEntryName(const std::string& line, const std::string& name) {
  static constexpr std::string_view kAttempt = "⚠️ E-mail attempt ";
  if (line.rfind(kAttempt, 0) == 0) return "⚠️ E-mail (" + name + ") attempt " + line.substr(kAttempt.size());
  if (line.rfind("📧", 0) != 0 && line.rfind("❌", 0) != 0) return line;  // a cause line
  std::string out = line;
  // Keeps the full stop last: "... sent." becomes "... sent (Ops)."
  if (!out.empty() && out.back() == '.') {
    out.insert(out.size() - 1, " (" + name + ")");
  } else {
    out += " (" + name + ")";
  }
  return out;
}

// The pointers in `in` are dereferenced without a test, so the caller must set them and keep what
// they point to alive during the call.
MailStepOutcome runMailStep(const MailStepInput& in, const MailEnv& baseEnv) {
  const Config& cfg = *in.cfg;
  MailStepOutcome step;
  MailEnv env = baseEnv;
  // A deadline set by the caller is kept. Otherwise the time starts here, so building the entries'
  // reports uses it up as well as sending.
  if (!env.StepDeadline) env.StepDeadline = Deadline::After(kMailStepLimit);
  // Shows a line only when a console callback is set. The text in step.Console is collected
  // separately and is complete without one.
  auto say = [&](const std::string& line) {
    if (env.Console) env.Console(priorityOfLine(line), line);
  };
  // A mail's outcome: counted, and its lines kept for the run's event.
  auto count = [&](const MailOutcome& m, const std::string& consoleLine, const std::string& notSent) {
    step.Console += consoleLine + "\n";
    if (m.Sent) {
      ++step.Sent;
      return;
    }
    ++step.Failed;
    if (!m.CauseLine.empty()) step.Console += m.CauseLine + "\n";
    step.NotSent.push_back(notSent);
    // Once the server could not be reached, the other mails are tried
    // once each, without the waits.
    if (m.ServerUnreachable && !env.OneAttempt) {
      // Set on the step's env, not on the copy a mail was sent with. Each later entry copies env
      // afresh and so picks the setting up.
      env.OneAttempt = true;
      logToFile("  [sendEmail] The mail server could not be reached: the remaining e-mails are tried once each, "
                "without waits.");
    }
  };

  // A line about one distribution entry: in the run log under its name, on
  // the console and in the step's lines.
  auto entryLine = [&](const std::string& name, const std::string& line) {
    logToFile(fmt::format("[{}] {}", name, line));
    say(line);
    step.Console += line + "\n";
  };
  // An entry whose mail was not sent, for the reason in `line`.
  auto entryFailed = [&](const std::string& name, const std::string& line, const std::string& notSent) {
    entryLine(name, line);
    // No mail was attempted, so count() is not involved; the same fields are updated here to keep
    // the totals complete.
    ++step.Failed;
    step.NotSent.push_back(notSent);
  };

  // Without a distribution the whole-site mail is attempted even when sendto names nobody, so the
  // step still has an outcome to report. With one, an empty sendto just skips this mail.
  if (cfg.Distribution.empty() || !splitRecipients(cfg.SMTP.SendTo).empty()) {
    logToFile(fmt::format("Preparing to send email. Subject: '{}', To: '{}'", in.subject, cfg.SMTP.SendTo));
    PageExtras extras;
    extras.DoorsNotFound = in.doorsNotFound;
    if (cfg.Report.Summary) {
      extras.Summary =
          pageSummaryOf(summarizeReport(cfg, *in.siteEmployees, *in.activity, in.startDate, in.goback));
    }
    const MailOutcome mail =
        sendEmailWithAttachment(cfg, in.subject, in.firstDay, in.lastDay, in.customerName, *in.siteAttachments,
                                in.siteEmployees->size(), cfg.Doors, in.partnerName, extras, env);
    const std::vector<std::string> to = splitRecipients(cfg.SMTP.SendTo);
    count(mail, mail.ConsoleLine, to.empty() ? "e-mail not sent" : "e-mail to " + join(to, ", ") + " not sent");
  } else {
    logToFile("No whole-site e-mail: smtp.sendto names nobody; only the distribution's e-mails are sent.");
  }

  for (const DistributionEntry& entry : cfg.Distribution) {
    const std::string& name = entry.Name;
    const std::string notSent =
        fmt::format("e-mail {} to {} not sent", name, join(splitRecipients(entry.SendTo), ", "));
    // Tested before the report is built, so no work goes into a mail that can no longer be sent.
    // The remaining entries still get a line and a failure each.
    if (env.StepDeadline->Passed()) {
      const std::string line = fmt::format(
          "❌ E-mail not sent ({}): the mail step's time limit ({} min) had passed.", name, kMailStepLimit.count());
      entryFailed(name, line, notSent);
      continue;
    }
    logToFile(fmt::format("[{}] Building the report of the units {}...", name, join(entry.Units, "; ")));
    // The entry's own copy of the configuration: its readers, and its units
    // as the report's (the page says whether absent employees are listed).
    Config entryCfg = cfg;
    entryCfg.SMTP.SendTo = entry.SendTo;
    entryCfg.Report.Units = entry.Units;
    const std::string subject = fmt::format("{} ({})", in.subject, name);
    TeamReportInput build;
    build.Cfg = &entryCfg;
    // Selected from in.employees, not from in.siteEmployees, which the whole-site mail uses.
    build.Employees = employeesOfUnits(*in.employees, UnitSet(entry.Units));
    build.Activity = in.activity;
    build.StartDate = in.startDate;
    build.EndDateInclusive = in.endDateInclusive;
    build.GoBack = in.goback;
    build.Title = subject;
    build.CustomerName = in.customerName;
    build.Created = in.created;
    // build is moved from and must not be used after this. It points to entryCfg, which lives
    // until the end of this round of the loop.
    Result<TeamReport> report = buildTeamReport(std::move(build));
    if (!report.ok()) {
      const std::string line = fmt::format("❌ Error building the report ({}): {}", name, report.status().message());
      entryFailed(name, line, notSent);
      continue;
    }
    const TeamReport& r = report.value();
    logToFile(fmt::format("[{}] ✅ Report built: {} employees ({} met the goal, {} missed it), {} bytes.", name,
                          r.Summary.Employees, r.Summary.MetGoal, r.Summary.MissedGoal,
                          r.Csv.size() + r.Workbook.size()));
    // Only a warning: the mail still goes out, and its own outcome decides whether it counts as
    // sent or failed.
    if (r.Employees.empty()) {
      const std::string warning = fmt::format(
          "⚠️ Distribution entry '{}': no employee of its units is in the report; it is sent without employees.",
          name);
      entryLine(name, warning);
    }
    // The same files as the whole-site mail's, the CSV first.
    std::vector<MailAttachment> attachments;
    if (cfg.Report.writes(ReportFormat::Csv))
      attachments.push_back({teamReportFileName(in.today, name, ReportFormat::Csv), kCsvContentType, r.Csv});
    if (cfg.Report.writes(ReportFormat::Xlsx)) {
      attachments.push_back(
          {teamReportFileName(in.today, name, ReportFormat::Xlsx), kWorkbookContentType, r.Workbook});
    }
    PageExtras extras;
    extras.DoorsNotFound = in.doorsNotFound;
    if (cfg.Report.Summary) extras.Summary = pageSummaryOf(r.Summary);
    // The mail's console lines name the entry.
    MailEnv entryEnv = env;
    if (env.Console) {
      // Captures env and name by reference, so entryEnv must not be used beyond this round of the
      // loop.
      entryEnv.Console = [&](ConsolePriority p, const std::string& line) { env.Console(p, withEntryName(line, name)); };
    }
    // And so do its run-log lines: "[NAME] [sendEmail] ...".
    entryEnv.Log = [&](const std::string& line) {
      // Drops the indentation so that the name comes first: "  [sendEmail] ..." becomes "[Ops]
      // [sendEmail] ...". A line of nothing but spaces is passed on as it is.
      const size_t text = line.find_first_not_of(' ');
      const std::string shown = text == std::string::npos ? line : line.substr(text);
      if (env.Log) {
        env.Log(fmt::format("[{}] {}", name, shown));
      } else {
        logToFile(fmt::format("[{}] {}", name, shown));
      }
    };
    logToFile(fmt::format("[{}] Preparing to send email. Subject: '{}', To: '{}'", name, subject, entry.SendTo));
    const MailOutcome mail = sendEmailWithAttachment(entryCfg, subject, in.firstDay, in.lastDay, in.customerName,
                                                     attachments, static_cast<size_t>(r.Summary.Employees), cfg.Doors,
                                                     in.partnerName, extras, entryEnv);
    logToFile(fmt::format("[{}] {}", name, mail.Sent ? "E-mail sent." : "E-mail not sent: " + mail.Error));
    // The returned ConsoleLine does not yet carry the name, which the console callback adds only
    // to the lines passing through it, so it is added here for the step's text.
    count(mail, withEntryName(mail.ConsoleLine, name), notSent);
  }
  // The totals include the whole-site mail: that one sent, with one of two entries failing, gives
  // "E-mails: 2 sent, 1 failed." Without a distribution no totals line is written.
  if (!cfg.Distribution.empty()) {
    const std::string summary = fmt::format("E-mails: {} sent, {} failed.", step.Sent, step.Failed);
    logToFile(summary);
    say(summary);
    step.Console += summary + "\n";
  }
  return step;
}

}  // namespace marvok
