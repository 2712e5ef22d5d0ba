#include "mail/send_email.h"

#include <fmt/format.h>

#include <ostream>

#include "mail/mail_date.h"
#include "mail/message.h"
#include "mail/recipients.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

bool sendEmailWithAttachment(const Config& cfg, const std::string& subject, const std::string& startDate,
                             const std::string& endDateInclusive, const std::string& customerName,
                             const std::string& csvData, const std::string& csvFilename, size_t employeeCount,
                             const std::vector<std::string>& monitoredDoors, const std::string& partnerName,
                             std::ostream& console, const MailEnv& env) {
  logToFile("  [sendEmail] Preparing email components...");
  Result<std::string> boundary = makeBoundary(env.Random);
  if (!boundary.ok()) {
    // Without an unpredictable boundary the report content could forge MIME
    // structure; better no e-mail than a wrong one.
    logToFile(fmt::format("  [sendEmail] ❌ Error creating MIME boundary: {}", boundary.status().message()));
    console << "❌ Error preparing email: no secure random source for the MIME boundary; email not sent.\n";
    return false;
  }

  MessageInput in;
  in.From = cfg.SMTP.SendFrom;
  in.Recipients = splitRecipients(cfg.SMTP.SendTo);
  in.Page.Subject = subject;
  in.Page.StartDate = startDate;
  in.Page.EndDateInclusive = endDateInclusive;
  in.Page.CustomerName = customerName;
  in.Page.PartnerName = partnerName;
  in.Page.CsvFilename = csvFilename;
  in.Page.EmployeeCount = employeeCount;
  in.Page.MonitoredDoors = monitoredDoors;
  in.Page.FirstSeenGlobal = cfg.Query.FirstSeenGlobal;
  in.Page.ShowLastSeen = cfg.Query.ShowLastSeen;
  in.CsvData = csvData;
  const PreparedMessage message = prepareMessage(in, boundary.value(), formatMailDate(env.Now()),
                                                 [](const std::string& line) { logToFile(line); });

  if (in.Recipients.empty()) {
    logToFile("  [sendEmail] ❌ No valid recipients found in SendTo field.");
    console << "❌ Failed to send email: No valid recipients configured.\n";
    return false;
  }
  const std::string address = fmt::format("{}:{}", cfg.SMTP.Host, cfg.SMTP.Port);
  const std::string to = join(in.Recipients, ", ");
  logToFile(fmt::format("  [sendEmail] Attempting to send email via SMTP server: {}", address));
  logToFile(fmt::format("  [sendEmail] From: {}, To: {}, User: {}", cfg.SMTP.SendFrom, to, cfg.SMTP.User));

  SmtpSubmission sub;
  sub.Host = cfg.SMTP.Host;
  sub.Port = cfg.SMTP.Port;
  sub.User = cfg.SMTP.User;
  sub.Pass = cfg.SMTP.Pass;
  sub.From = cfg.SMTP.SendFrom;
  sub.Recipients = in.Recipients;
  sub.WriteMessage = [&](const MessageSink& sink) { return writeMessage(message, sink); };
  Status sent = submitMail(sub, env.Timeouts);
  if (!sent.ok()) {
    logToFile(fmt::format("  [sendEmail] ❌ SMTP Send Error: {}", sent.message()));
    console << fmt::format("❌ Failed to send email to {}.\n", to);
    return false;
  }
  logToFile(fmt::format("✅ Email sent successfully to {}.", to));
  console << fmt::format("📧 E-mail sent with attachment to: {}\n", to);
  return true;
}

}  // namespace marvok
