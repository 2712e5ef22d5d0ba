// A test tool: the report run's e-mail step in a process of its own, so that
// a test can run it in surroundings of its own (a preloaded getaddrinfo, say).
//   smtp-mail-step HOST PORT LOG [--token TOKEN | --oauth2 TOKENURL CLIENTID SECRET]
// Sends a small report to a@x as user "mailer", logging to LOG; the waits
// between attempts are printed ("waited 60 s"), not waited. Then prints the
// step's console line. Exit status 0 when sent. With --token the sign-in is
// OAuth 2.0 with TOKEN as every attempt's access token; with --oauth2 the
// token comes from TOKENURL (client-credentials grant with a client secret).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/log.h"
#include "mail/send_email.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 4 ? argv[4] : "";
  if (!(argc == 4 || (argc == 6 && mode == "--token") || (argc == 8 && mode == "--oauth2"))) {
    std::cerr << "usage: smtp-mail-step HOST PORT LOG [--token TOKEN | --oauth2 TOKENURL CLIENTID SECRET]\n";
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
  if (!mode.empty()) {
    cfg.SMTP.OAuth2.Enabled = true;
    cfg.SMTP.OAuth2.Grant = marvok::OAuth2Grant::ClientSecret;
    cfg.SMTP.OAuth2.Scope = "https://outlook.office365.com/.default";
  }
  if (mode == "--token") {
    const std::string token = argv[5];
    env.FetchToken = [token](const marvok::OAuth2Config&, const std::string&) {
      return marvok::TokenResult(marvok::AccessToken{token, std::chrono::seconds(3599)});
    };
  } else if (mode == "--oauth2") {
    cfg.SMTP.OAuth2.TokenURL = argv[5];
    cfg.SMTP.OAuth2.ClientID = argv[6];
    cfg.SMTP.OAuth2.ClientSecret = argv[7];
  }
  const marvok::MailOutcome outcome = marvok::sendEmailWithAttachment(
      cfg, "Report", "2025-02-25", "2025-03-03", "Acme", {{"report.csv", marvok::kCsvContentType, "Personnel No\r\n1001\r\n"}}, 1, {"Main"},
      "Partner", {}, env);
  std::cout << outcome.ConsoleLine << std::endl;
  marvok::closeLogFile();
  return outcome.Sent ? 0 : 1;
}
