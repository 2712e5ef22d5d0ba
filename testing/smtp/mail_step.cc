// A test tool: the report run's e-mail step in a process of its own, so that
// a test can run it in surroundings of its own (a preloaded getaddrinfo, say).
//   smtp-mail-step HOST PORT LOG
// Sends a small report to a@x as user "mailer", logging to LOG; the waits
// between attempts are printed ("waited 60 s"), not waited. Then prints the
// step's console line. Exit status 0 when sent.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/log.h"
#include "mail/send_email.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: smtp-mail-step HOST PORT LOG\n";
    return 2;
  }
  if (!marvok::openLogFile(argv[3]).ok()) {
    std::cerr << "cannot open " << argv[3] << "\n";
    return 2;
  }
  marvok::Config cfg;
  cfg.SMTP.Host = argv[1];
  cfg.SMTP.Port = std::atoi(argv[2]);
  cfg.SMTP.User = "mailer";
  cfg.SMTP.Pass = "s3cret-Pa55";
  cfg.SMTP.SendFrom = "reports@example.com";
  cfg.SMTP.SendTo = "a@x";
  marvok::MailEnv env;
  env.Timeouts.Connect = env.Timeouts.Reply = std::chrono::seconds(10);
  env.Sleep = [](std::chrono::seconds d) { std::cout << "waited " << d.count() << " s" << std::endl; };
  const marvok::MailOutcome outcome = marvok::sendEmailWithAttachment(
      cfg, "Report", "2025-02-25", "2025-03-03", "Acme", {{"report.csv", marvok::kCsvContentType, "Personnel No\r\n1001\r\n"}}, 1, {"Main"},
      "Partner", {}, env);
  std::cout << outcome.ConsoleLine << std::endl;
  marvok::closeLogFile();
  return outcome.Sent ? 0 : 1;
}
