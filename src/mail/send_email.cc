#include "mail/send_email.h"

#include <fmt/format.h>

#include <iterator>
#include <thread>

#include "mail/mail_date.h"
#include "mail/message.h"
#include "mail/recipients.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

namespace {

constexpr size_t kMailAttempts = std::size(kMailRetryWaits) + 1;

std::string describeWait(std::chrono::seconds wait) {
  if (wait.count() % 60 == 0) return fmt::format("{} min", wait.count() / 60);
  return fmt::format("{} s", wait.count());
}

// The run log's line for attempt `attempt` that failed with `e` and will be
// tried again after `wait`.
std::string retryWarning(size_t attempt, const SmtpError& e, SmtpRetry retry, std::chrono::seconds wait) {
  if (retry == SmtpRetry::YesMayDuplicate) {
    return fmt::format(
        "  [sendEmail] ⚠️ Attempt {} of {} failed after the whole message was sent: {}; the server may have "
        "taken it, so a duplicate may be sent; trying again in {}.",
        attempt, kMailAttempts, e.Message, describeWait(wait));
  }
  return fmt::format("  [sendEmail] ⚠️ Attempt {} of {} failed: {}; trying again in {}.", attempt, kMailAttempts,
                     e.Message, describeWait(wait));
}

MailOutcome failed(std::string consoleLine, std::string error) {
  return MailOutcome{false, std::move(consoleLine), std::move(error)};
}

}  // namespace

void sleepFor(std::chrono::seconds d) { std::this_thread::sleep_for(d); }

MailOutcome sendEmailWithAttachment(const Config& cfg, const std::string& subject, const std::string& startDate,
                                    const std::string& endDateInclusive, const std::string& customerName,
                                    const std::string& csvData, const std::string& csvFilename,
                                    size_t employeeCount, const std::vector<std::string>& monitoredDoors,
                                    const std::string& partnerName, const MailEnv& env) {
  logToFile("  [sendEmail] Preparing email components...");
  Result<std::string> boundary = makeBoundary(env.Random);
  if (!boundary.ok()) {
    // Without an unpredictable boundary the report content could forge MIME
    // structure; better no e-mail than a wrong one.
    logToFile(fmt::format("  [sendEmail] ❌ Error creating MIME boundary: {}", boundary.status().message()));
    return failed("❌ Error preparing email: no secure random source for the MIME boundary; email not sent.",
                  boundary.status().message());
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
    return failed("❌ Failed to send email: No valid recipients configured.", "No valid recipients configured.");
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
  // Each attempt is a new session with the same per-step time limits.
  SmtpStatus sent;
  for (size_t attempt = 1;; ++attempt) {
    sent = submitMail(sub, env.Timeouts);
    if (sent.ok() || attempt == kMailAttempts) break;
    const SmtpRetry retry = retryFor(sent.error());
    if (retry == SmtpRetry::No) break;
    const std::chrono::seconds wait = kMailRetryWaits[attempt - 1];
    logToFile(retryWarning(attempt, sent.error(), retry, wait));
    env.Sleep(wait);
  }
  if (!sent.ok()) {
    logToFile(fmt::format("  [sendEmail] ❌ SMTP Send Error: {}", sent.error().Message));
    return failed(fmt::format("❌ Failed to send email to {}.", to), sent.error().Message);
  }
  logToFile(fmt::format("✅ Email sent successfully to {}.", to));
  return MailOutcome{true, fmt::format("📧 E-mail sent with attachment to: {}", to), ""};
}

}  // namespace marvok
