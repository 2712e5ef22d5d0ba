/*
 * Prepares one report e-mail once, then submits that same message in up to three attempts. The
 * entry function draws the boundary and the Message-ID, fills a MessageInput and an
 * SmtpSubmission, and loops over tryOnce, which folds token and SMTP errors into one Attempt. From
 * that Attempt, the attempt number and the MailEnv the loop chooses between stopping and waiting.
 * The attempts share the SmtpSubmission, whose BearerToken is filled and cleared inside each of
 * them. Run-log lines pass through logLine and console lines through say, so a caller can redirect
 * both with the MailEnv.
 */
#include "mail/send_email.h"

#include <fmt/format.h>

#include <iterator>
#include <thread>

#include "base/printable.h"
#include "mail/mail_date.h"
#include "mail/message.h"
#include "mail/message_id.h"
#include "mail/recipients.h"
#include "oauth/scrub.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

namespace {

// A run-log line of the step, where env.Log sends it.
void logLine(const MailEnv& env, const std::string& line) {
  // An empty std::function tests false; calling it would throw, so a MailEnv without Log takes the
  // other branch.
  if (env.Log) {
    env.Log(line);
  } else {
    logToFile(line);
  }
}

// Derived from the table so the two cannot drift apart: two waits give 3 attempts, as there is no
// wait after the last one.
constexpr size_t kMailAttempts = std::size(kMailRetryWaits) + 1;

// Whole minutes are shown as minutes, all else as seconds: 120 s gives "2 min", 90 s gives "90 s".
std::string describeWait(std::chrono::seconds wait) {
  if (wait.count() % 60 == 0) return fmt::format("{} min", wait.count() / 60);
  return fmt::format("{} s", wait.count());
}

// The run log's line for attempt `attempt` that failed with `message` and
// will be tried again after `wait`.
std::string retryWarning(size_t attempt, const std::string& message, SmtpRetry retry, std::chrono::seconds wait) {
  // This text, the plain one below and tokenRetryWarning's must all end in ".", because the retry
  // loop inserts its note just before the last character.
  if (retry == SmtpRetry::YesMayDuplicate) {
    return fmt::format(
        "  [sendEmail] ⚠️ Attempt {} of {} failed after the whole message was sent: {}; the server may have "
        "taken it, so a duplicate may be sent; trying again in {}.",
        attempt, kMailAttempts, message, describeWait(wait));
  }
  return fmt::format("  [sendEmail] ⚠️ Attempt {} of {} failed: {}; trying again in {}.", attempt, kMailAttempts,
                     message, describeWait(wait));
}

// Has no wording for a possible duplicate: a token failure ends the attempt before the message is
// sent.
std::string tokenRetryWarning(size_t attempt, const std::string& message, std::chrono::seconds wait) {
  return fmt::format("  [sendEmail] ⚠️ Attempt {} of {} failed getting the access token: {}; trying again in {}.",
                     attempt, kMailAttempts, message, describeWait(wait));
}

// How one attempt ended.
struct Attempt {
  bool ok = false;
  bool tokenStep = false;  // it failed getting the token, before any SMTP connection
  std::string message;     // never a secret
  // Decides whether the loop may go on. After a token failure it is Yes or No, never
  // YesMayDuplicate.
  SmtpRetry retry = SmtpRetry::No;
  // Stays 0 unless the token request failed, so an SMTP failure gets the planned wait.
  std::chrono::seconds retryAfter{0};  // what the token endpoint asked for
  bool connection = false;             // an SMTP connection fault
};

// One attempt: the token when signing in with OAuth 2.0, then the session.
Attempt tryOnce(const Config& cfg, SmtpSubmission& sub, const MailEnv& env) {
  Attempt a;
  // The submission is reused, so an attempt must start without a token: if the request below
  // fails, nothing from an earlier attempt is left in it.
  sub.BearerToken.clear();
  if (cfg.SMTP.OAuth2.Enabled) {
    logLine(env, fmt::format("  [sendEmail] Requesting an OAuth 2.0 access token from {} for {}...",
                          tokenEndpoint(cfg.SMTP.OAuth2), cfg.SMTP.User));
    TokenResult token = env.FetchToken(cfg.SMTP.OAuth2, cfg.SMTP.User);
    // Returning here means that no SMTP connection is opened, yet the loop still counts this as
    // one of the attempts.
    if (!token.ok()) {
      a.tokenStep = true;
      a.message = token.error().Message;
      a.retry = token.error().MayPass ? SmtpRetry::Yes : SmtpRetry::No;
      a.retryAfter = token.error().RetryAfter;
      return a;
    }
    sub.BearerToken = token.value().Value;
    // The lifetime is only logged and does not steer the retries; zero or less is shown as "not
    // given".
    const auto valid = token.value().ExpiresIn.count();
    logLine(env, fmt::format("  [sendEmail] Access token received (valid for {}); signing in with XOAUTH2.",
                          valid > 0 ? fmt::format("{} s", valid) : std::string("not given")));
  }
  SmtpStatus sent = submitMail(sub, env.Timeouts);
  // A server that echoes the AUTH line must not put the token into the log.
  const std::string token = std::move(sub.BearerToken);
  // A moved-from string holds an unspecified value, so only this clear makes sure that the
  // submission is empty during the wait.
  sub.BearerToken.clear();
  if (sent.ok()) {
    a.ok = true;
    return a;
  }
  a.message = scrubSecrets(sent.error().Message, {token});
  a.retry = retryFor(sent.error());
  // Separates a fault of the connection from an answer of the server; after the last attempt the
  // caller turns it into ServerUnreachable.
  a.connection = sent.error().Fault == SmtpFault::Connection;
  return a;
}

// The console's line for a wait before another attempt: what failed, the
// wait and which attempt comes next.
std::string consoleRetryLine(size_t attempt, const Attempt& a, std::chrono::seconds wait) {
  // The console gets a shortened printable form, while the run log gets the whole message.
  const std::string what = printableExcerpt(a.message, 200);
  if (a.retry == SmtpRetry::YesMayDuplicate) {
    return fmt::format("⚠️ E-mail attempt {} of {} failed after the whole message was sent ({}): the server may have "
                       "taken it; trying again in {}.",
                       attempt, kMailAttempts, what, describeWait(wait));
  }
  return fmt::format("⚠️ E-mail attempt {} of {} failed{} ({}): trying again in {}.", attempt, kMailAttempts,
                     a.tokenStep ? " getting the access token" : "", what, describeWait(wait));
}

void say(const MailEnv& env, ConsolePriority p, const std::string& line) {
  if (env.Console) env.Console(p, line);
}

// A failure before any attempt: its console line says why already.
MailOutcome failed(const MailEnv& env, std::string consoleLine, std::string error) {
  // Set by position: Sent, ConsoleLine, CauseLine, Error. ServerUnreachable keeps its default
  // false, since no connection was tried. A field added in between would shift the values.
  MailOutcome o{false, std::move(consoleLine), "", std::move(error)};
  say(env, ConsolePriority::Error, o.ConsoleLine);
  return o;
}

// A failure of the last attempt: the console line and the cause after it.
MailOutcome notSent(const MailEnv& env, std::string consoleLine, std::string error) {
  MailOutcome o{false, std::move(consoleLine), "", std::move(error)};
  // Reads o.Error because the parameter `error` has already been moved from.
  o.CauseLine = "   Cause: " + printableExcerpt(o.Error);
  say(env, ConsolePriority::Error, o.ConsoleLine);
  say(env, ConsolePriority::Error, o.CauseLine);
  return o;
}

}  // namespace

void sleepFor(std::chrono::seconds d) { std::this_thread::sleep_for(d); }

MailOutcome sendEmailWithAttachment(const Config& cfg, const std::string& subject, const std::string& startDate,
                                    const std::string& endDateInclusive, const std::string& customerName,
                                    const std::vector<MailAttachment>& attachments, size_t employeeCount,
                                    const std::vector<std::string>& monitoredDoors, const std::string& partnerName,
                                    const PageExtras& extras, const MailEnv& env) {
  logLine(env, "  [sendEmail] Preparing email components...");
  Result<std::string> boundary = makeBoundary(env.Random);
  if (!boundary.ok()) {
    // Without an unpredictable boundary the report content could forge MIME
    // structure; better no e-mail than a wrong one.
    logLine(env, fmt::format("  [sendEmail] ❌ Error creating MIME boundary: {}", boundary.status().message()));
    return failed(env, "❌ Error preparing email: no secure random source for the MIME boundary; email not sent.",
                  boundary.status().message());
  }
  // Made once for this message: every attempt below sends the same ID.
  Result<std::string> messageId =
      makeMessageId(env.Random, messageIdDomain(cfg.SMTP.SendFrom, env.HostName ? env.HostName() : ""));
  if (!messageId.ok()) {
    logLine(env, fmt::format("  [sendEmail] ❌ Error creating the Message-ID: {}", messageId.status().message()));
    return failed(env, "❌ Error preparing email: no secure random source for the Message-ID; email not sent.",
                  messageId.status().message());
  }

  MessageInput in;
  in.From = cfg.SMTP.SendFrom;
  in.MessageId = messageId.value();
  in.Recipients = splitRecipients(cfg.SMTP.SendTo);
  in.Page.Subject = subject;
  in.Page.StartDate = startDate;
  in.Page.EndDateInclusive = endDateInclusive;
  in.Page.CustomerName = customerName;
  in.Page.PartnerName = partnerName;
  // Any type other than kCsvContentType counts as the workbook. With two attachments of one kind
  // the page names the later one, though both are attached.
  for (const MailAttachment& a : attachments) {
    (a.ContentType == kCsvContentType ? in.Page.CsvFilename : in.Page.WorkbookFilename) = a.Name;
  }
  in.Page.EmployeeCount = employeeCount;
  in.Page.MonitoredDoors = monitoredDoors;
  in.Page.FirstSeenGlobal = cfg.Query.FirstSeenGlobal;
  in.Page.ShowLastSeen = cfg.Query.ShowLastSeen;
  // Needs both the switch and at least one unit: IncludeAbsent with an empty Units list gives
  // false.
  in.Page.AbsentIncluded = cfg.Report.IncludeAbsent && !cfg.Report.Units.empty();
  in.Page.DoorsNotFound = extras.DoorsNotFound;
  in.Page.Summary = extras.Summary;
  if (cfg.Report.LogoURL) in.Page.LogoURL = *cfg.Report.LogoURL;
  in.Attachments = attachments;
  const PreparedMessage message = prepareMessage(in, boundary.value(), formatMailDate(env.Now()),
                                                 [&env](const std::string& line) { logLine(env, line); });

  // Checked only after the message was prepared, so the preparation lines are already in the run
  // log. It has to come before the loop, so that neither a token request nor a connection is made
  // for a mail without recipients.
  if (in.Recipients.empty()) {
    logLine(env, "  [sendEmail] ❌ No valid recipients found in SendTo field.");
    return failed(env, "❌ Failed to send email: No valid recipients configured.", "No valid recipients configured.");
  }
  const std::string address = fmt::format("{}:{}", cfg.SMTP.Host, cfg.SMTP.Port);
  const std::string to = join(in.Recipients, ", ");
  logLine(env, fmt::format("  [sendEmail] Attempting to send email via SMTP server: {}", address));
  logLine(env, fmt::format("  [sendEmail] From: {}, To: {}, User: {}", cfg.SMTP.SendFrom, to, cfg.SMTP.User));
  logLine(env, fmt::format("  [sendEmail] Message-ID: {}", in.MessageId));

  SmtpSubmission sub;
  sub.Host = cfg.SMTP.Host;
  sub.Port = cfg.SMTP.Port;
  sub.User = cfg.SMTP.User;
  sub.Pass = cfg.SMTP.Pass;
  sub.OAuth2 = cfg.SMTP.OAuth2.Enabled;
  sub.From = cfg.SMTP.SendFrom;
  sub.Recipients = in.Recipients;
  // Captures `message` by reference, so `message` must outlive `sub`. Being const, it can be
  // written again from its start in each attempt.
  sub.WriteMessage = [&](const MessageSink& sink) { return writeMessage(message, sink); };
  // Each attempt is a new session with the same per-step time limits, and
  // with OAuth 2.0 a new token: one left over from a failed attempt may be
  // the reason it failed, or expire during the wait.
  Attempt outcome;
  for (size_t attempt = 1;; ++attempt) {
    outcome = tryOnce(cfg, sub, env);
    // Success, the last attempt and a final error all leave the loop here. Past this line attempt
    // is below kMailAttempts, which keeps the index into kMailRetryWaits in range.
    if (outcome.ok || attempt == kMailAttempts || outcome.retry == SmtpRetry::No) break;
    // Tested after the attempt, so the mail still gets its one try, and the line is logged only
    // when a retry would otherwise have followed.
    if (env.OneAttempt) {
      logLine(env, "  [sendEmail] Not tried again: an earlier e-mail of this run could not reach the server.");
      break;
    }
    // Attempt 1 is followed by entry 0 (60 s), attempt 2 by entry 1 (300 s).
    std::chrono::seconds wait = kMailRetryWaits[attempt - 1];
    std::string note;
    // The endpoint can lengthen a wait but not shorten it. After attempt 1 a request for 120 s
    // replaces the 60 s, 30 s changes nothing, and 600 s is over the 300 s limit, so 60 s stays
    // and the note says why. After attempt 2 the planned wait equals the limit, so a longer
    // request only adds the note.
    if (outcome.retryAfter > wait) {
      if (outcome.retryAfter <= kMaxRetryAfter) {
        wait = outcome.retryAfter;
        note = " (as the token endpoint asked)";
      } else {
        note = fmt::format(" (the token endpoint asked for {}, more than the {} this step waits at most)",
                           describeWait(outcome.retryAfter), describeWait(kMaxRetryAfter));
      }
    }
    std::string line = outcome.tokenStep ? tokenRetryWarning(attempt, outcome.message, wait)
                                         : retryWarning(attempt, outcome.message, outcome.retry, wait);
    if (!note.empty()) line.insert(line.size() - 1, note);  // before the closing "."
    // Compares the time left with the wait before sleeping. With 4 minutes left a wait of 5 is
    // refused and the mail fails now with this attempt's error; a wait that just fits is taken.
    // The break comes before the warning is logged, so no line promises another attempt.
    if (env.StepDeadline && std::chrono::milliseconds(env.StepDeadline->PollMillis()) < wait) {
      logLine(env, fmt::format("  [sendEmail] ⚠️ Attempt {} of {} failed: {}; not tried again: the wait would end past "
                            "the mail step's time limit ({} min).",
                            attempt, kMailAttempts, outcome.message, kMailStepLimit.count()));
      break;
    }
    logLine(env, line);
    say(env, ConsolePriority::Warning, consoleRetryLine(attempt, outcome, wait));
    env.Sleep(wait);
  }
  if (!outcome.ok) {
    logLine(env, fmt::format("  [sendEmail] ❌ {}: {}", outcome.tokenStep ? "Token Request Error" : "SMTP Send Error",
                          outcome.message));
    MailOutcome out = notSent(env, fmt::format("❌ Failed to send email to {}.", to), outcome.message);
    // Describes the last attempt only: a refused connection followed by a server's rejection gives
    // false. A failed token request says nothing about the SMTP server, so it gives false too.
    out.ServerUnreachable = !outcome.tokenStep && outcome.connection;
    return out;
  }
  logLine(env, fmt::format("✅ Email sent successfully to {}.", to));
  MailOutcome sent{true, fmt::format("📧 E-mail sent with attachment to: {}", to), "", ""};
  say(env, ConsolePriority::Info, sent.ConsoleLine);
  return sent;
}

}  // namespace marvok
