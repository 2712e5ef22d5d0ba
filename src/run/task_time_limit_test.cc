// The Windows task stops a run after its ExecutionTimeLimit. A run whose
// every wait is used up to its limit must still fit, or a raised time limit
// in the code would have the task kill a run that was about to deliver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "config/config.h"
#include "db/queries.h"
#include "mail/send_email.h"
#include "mail/smtp_client.h"

namespace marvok {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The task's ExecutionTimeLimit, given as PTnH or PTnM; zero when neither.
minutes taskTimeLimit() {
  std::ifstream f(std::string(MARVOK_SOURCE_DIR) + "/packaging/windows/marvok-report-task.xml");
  std::ostringstream text;
  text << f.rdbuf();
  std::smatch m;
  const std::string xml = text.str();
  if (!std::regex_search(xml, m, std::regex("<ExecutionTimeLimit>PT(\\d+)([HM])</ExecutionTimeLimit>")))
    return minutes(0);
  const int n = std::stoi(m[1]);
  return m[2] == "H" ? minutes(60 * n) : minutes(n);
}

TEST(TaskTimeLimit, TheLongestRunFitsWithRoomToSpare) {
  const DbDeadlines db;
  const SmtpTimeouts mail;
  const int recipients = 20;
  // Per attempt: the connect, then the greeting, EHLO, STARTTLS, the
  // handshake, EHLO, AUTH, MAIL and DATA each up to the reply limit, one RCPT
  // per recipient, the message, and the server's verdict on it, which may be
  // a 4xx that has the message sent again.
  const auto attempt = mail.Connect + 8 * mail.Reply + recipients * mail.Reply + mail.DataEnd + mail.FinalReply;
  auto waits = std::chrono::milliseconds(0);
  for (seconds w : kMailRetryWaits) waits += w;
  const auto attempts = static_cast<int>(std::size(kMailRetryWaits)) + 1;
  // QUIT only counts once: after the message was taken nothing is tried again.
  const auto mailStep = attempts * attempt + waits + mail.Reply;
  // A sign-in through OAuth asks for a token before each attempt, up to 60 s each.
  const auto tokens = attempts * seconds(60);
  const auto longest = db.DoorLookup + db.Activity + db.Carrier + mailStep + tokens;

  // Room for what no limit of ours bounds: name lookups, Windows' revocation checks.
  EXPECT_LE(std::chrono::ceil<minutes>(longest) + minutes(30), taskTimeLimit())
      << "the longest run takes " << std::chrono::ceil<minutes>(longest).count() << " min";
}

// With a distribution the mail step sends up to one mail per entry and the
// whole-site one, all within one time limit: a mail is started only before
// the limit and no wait is begun that would end past it, so the step ends at
// most one attempt (with its token and QUIT) after the limit. The carriers
// without activity add their own statement.
TEST(TaskTimeLimit, TheLongestRunWithADistributionFitsWithRoomToSpare) {
  const DbDeadlines db;
  const SmtpTimeouts mail;
  const int recipients = 20;
  const auto attempt = mail.Connect + 8 * mail.Reply + recipients * mail.Reply + mail.DataEnd + mail.FinalReply;
  const auto token = seconds(60);
  const auto lastMail = attempt + token + mail.Reply;
  // Without the one limit every entry could take the whole retry schedule.
  auto waits = std::chrono::milliseconds(0);
  for (seconds w : kMailRetryWaits) waits += w;
  const auto attempts = static_cast<int>(std::size(kMailRetryWaits)) + 1;
  const auto oneMail = attempts * (attempt + token) + waits + mail.Reply;
  const auto everyMail = static_cast<int>(kMaxDistributionEntries + 1) * oneMail;
  const auto mailStep = std::min<std::chrono::milliseconds>(kMailStepLimit + lastMail, everyMail);
  EXPECT_LT(kMailStepLimit + lastMail, everyMail) << "the limit bounds the step";
  const auto longest = db.DoorLookup + db.Activity + db.Carrier + db.Carriers + mailStep;
  EXPECT_LE(std::chrono::ceil<minutes>(longest) + minutes(30), taskTimeLimit())
      << "the longest run takes " << std::chrono::ceil<minutes>(longest).count() << " min";
}

}  // namespace
}  // namespace marvok
