// A whole site for the tests of whole runs: the SQL Server test server with a
// data set, the SMTP test server capturing what arrives, a working folder,
// and runs and checks of the program in it with short time limits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/event_log.h"
#include "run/command_line.h"
#include "run/report_run.h"
#include "run/site_check.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifdef MARVOK_TDS_TEST_SERVER

namespace marvok::e2e {

using testing::ProcessOptions;
using testing::ServerProcess;
using testing::TempDir;

inline constexpr const char* kDbPassword = "db-Secret-4711";
inline constexpr const char* kSmtpPassword = "smtp-Secret-0815";

// Every run here happens in UTC, whatever the machine's zone.
struct ScopedUTC {
  testing::ScopedTZ tz{"UTC"};
};

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;
  std::string out, err, log;
  std::vector<std::chrono::seconds> mailWaits;  // the waits between mail attempts, recorded instead of waited
  std::vector<std::pair<EventKind, std::string>> events;  // what went to the event log
};

// One site: a database and a mail server on this machine, a working folder.
class Site {
 public:
  explicit Site(const char* data, std::vector<std::string> dbFaults = {},
                std::vector<std::string> smtpArgs = {"--ext", "AUTH PLAIN", "--ext", "8BITMIME"}) {
    dir_.write("site.sql", data);
    std::vector<std::string> argv = {MARVOK_TDS_TEST_SERVER, "--data", dir_.file("site.sql"), "--user", "marvok",
                                     "--password", kDbPassword};
    argv.insert(argv.end(), dbFaults.begin(), dbFaults.end());
    std::string error;
    if (!db_.Start(argv, ProcessOptions{}, &error)) ADD_FAILURE() << error;
    std::filesystem::create_directory(dir_.file("mail"));
    std::vector<std::string> smtpArgv = {"/usr/bin/python3",
                                         std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/smtp_test_server.py",
                                         "--capture-dir", dir_.file("mail"), "--record", dir_.file("smtp.record")};
    for (std::string& a : smtpArgs) {
      if (a.rfind("CERTS/", 0) == 0) {
        makeCerts();
        a = dir_.file("certs/" + a.substr(6));
      }
      smtpArgv.push_back(a);
    }
    if (!smtp_.Start(smtpArgv, ProcessOptions{}, &error)) ADD_FAILURE() << error;
  }

  std::string config(const std::string& query, const std::string& dbPassword = kDbPassword) const {
    return "database:\n  connectionstring: \"Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(db_.port()) +
           ";Database=aeosdb;UID=marvok;PWD=" + dbPassword + ";TDS_Version=7.4\"\n" + query +
           "doors: [Main, Gate]\n"
           "smtp:\n  smtphost: 127.0.0.1\n  smtpport: " + std::to_string(smtp_.port()) +
           "\n  smtpuser: reports\n  smtppass: " + kSmtpPassword +
           "\n  sendfrom: reports@site.example\n  sendto: \"boss@site.example; hr@site.example\"\n"
           "carrierfields: {personnelnr: true, lastname: true, initials: true, unit: true}\n";
  }

  Outcome run(const std::string& configText, std::time_t now,
              std::chrono::milliseconds activityDeadline = std::chrono::seconds(5),
              std::chrono::milliseconds mailReply = std::chrono::seconds(5)) {
    return runWith(configText, now, {}, activityDeadline, mailReply);
  }

  // A run with these command-line arguments, through the program's own parser.
  Outcome runWith(const std::string& configText, std::time_t now, const std::vector<std::string>& args,
                  std::chrono::milliseconds activityDeadline = std::chrono::seconds(5),
                  std::chrono::milliseconds mailReply = std::chrono::seconds(5)) {
    dir_.write("config.yaml", configText);
    std::ostringstream out, err;
    Outcome o;
    RunOptions opts;
    opts.workDir = dir_.path();
    opts.now = [now] { return now; };
    opts.out = &out;
    opts.err = &err;
    opts.deadlines.DoorLookup = opts.deadlines.Activity = opts.deadlines.Carrier = std::chrono::seconds(5);
    opts.deadlines.Activity = activityDeadline;
    opts.mail.Timeouts.Connect = std::chrono::seconds(5);
    opts.mail.Timeouts.Reply = mailReply;
    opts.mail.Sleep = [&o](std::chrono::seconds d) { o.mailWaits.push_back(d); };
    opts.event = [&o](EventKind kind, const std::string& text) { o.events.emplace_back(kind, text); };
    opts.journalOut = opts.journalErr = journal_;
    if (adjustOptions) adjustOptions(opts);
    o.status = runCommandLine(args, opts);
    o.out = out.str();
    o.err = err.str();
    o.log = dir_.read("marvok-log.txt");
    return o;
  }

  // --check in this site's folder: its exit status and console lines.
  Outcome check(const std::string& configText, std::time_t now) {
    dir_.write("config.yaml", configText);
    std::ostringstream out;
    RunOptions opts;
    opts.workDir = dir_.path();
    opts.now = [now] { return now; };
    opts.out = &out;
    opts.deadlines.DoorLookup = opts.deadlines.Activity = opts.deadlines.Carrier = std::chrono::seconds(5);
    opts.mail.Timeouts.Connect = opts.mail.Timeouts.Reply = std::chrono::seconds(5);
    Outcome o;
    o.status = runCheck(opts);
    o.out = out.str();
    return o;
  }

  // The captured messages, oldest first.
  std::vector<std::string> mails() const {
    std::vector<std::string> out;
    for (int i = 1;; ++i) {
      const std::string path = dir_.file("mail/message-" + std::to_string(i) + ".eml");
      if (!std::filesystem::exists(path)) break;
      out.push_back(readFile(path));
    }
    return out;
  }

  // The attachment and HTML page of a message, decoded by Python's own MIME parser.
  std::pair<std::string, std::string> decode(int n) const {
    const std::string outDir = dir_.file("decoded");
    std::filesystem::create_directories(outDir);
    testing::ProcessResult r = testing::runProcess(
        {"/usr/bin/python3", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/parse_message.py",
         dir_.file("mail/message-" + std::to_string(n) + ".eml"), outDir},
        ProcessOptions{});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return {readFile(outDir + "/attachment.bin"), readFile(outDir + "/page.html")};
  }

  // Runs from now on as under systemd with both streams the journal.
  void setJournal(bool on) { journal_ = on; }

  // Changes a run's options just before it starts (a test's own limits).
  std::function<void(RunOptions&)> adjustOptions;

  const TempDir& dir() const { return dir_; }
  testing::CheckedServerProcess& db() { return db_; }
  ServerProcess& smtp() { return smtp_; }
  std::string smtpRecord() const { return dir_.read("smtp.record"); }

 private:
  void makeCerts() {
    if (std::filesystem::exists(dir_.file("certs/ca.pem"))) return;
    testing::ProcessResult r = testing::runProcess(
        {"/bin/sh", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/make_test_certs.sh", dir_.file("certs")}, {});
    if (r.exitCode != 0) ADD_FAILURE() << r.err;
  }

  TempDir dir_;
  testing::CheckedServerProcess db_;  // ours: its exit status is checked
  ServerProcess smtp_;
  bool journal_ = false;
};

}  // namespace marvok::e2e

#endif
