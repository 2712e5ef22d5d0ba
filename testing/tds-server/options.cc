#include "options.h"

#include <cstdlib>
#include <cstring>

#include "languages.h"

namespace tdsserver {

const char* const kUsage =
    "usage: tds-test-server --data FILE.sql [--port N] [--user U --password P] [--compat LEVEL]\n"
    "                       [--delay TEXT=MS]... [--error-after-rows N] [--close-after-rows N] [--refuse-login]\n"
    "                       [--row-delay MS [--row-delay-after N]]\n"
    "                       [--tls-cert FILE --tls-key FILE [--force-encryption]] [--echo-login-in-error]\n"
    "                       [--default-language L] [--force-language L] [--null-warning-at N[,N...]]\n"
    "                       [--collation NAME] [--error-wording sqlserver|other]\n";

namespace {

// Accepts a number only if it fills the whole string and lies in [lo, hi]: "12x" stops at the x
// and fails. The output is written on success alone.
bool parseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

marvok::Result<Options> parseOptions(int argc, char** argv) {
  using marvok::Status;
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    int64_t n = 0;
    if (a == "--default-language" || a == "--force-language") {
      if (!value(&v)) return Status::Error(a + " needs a value");
      auto lang = findLanguage(v);
      if (!lang) return Status::Error(a + ": unknown language: " + v);
      if (a == "--default-language") o.defaultLanguage = lang->name;
      else o.forceLanguage = lang->name;
    } else if (a == "--collation") {
      if (!value(&v)) return Status::Error(a + " needs a value");
      const bool ci = v.find("_CI_") != std::string::npos, cs = v.find("_CS_") != std::string::npos ||
                                                                  v.find("_BIN") != std::string::npos;
      if (ci == cs) return Status::Error("--collation: expected a name with _CI_, _CS_ or _BIN, got " + v);
      o.collation = v;
      o.caseSensitive = cs;
    } else if (a == "--error-wording") {
      if (!value(&v)) return Status::Error(a + " needs a value");
      if (v != "sqlserver" && v != "other") return Status::Error("--error-wording: expected sqlserver or other, got " + v);
      o.otherWording = v == "other";
    } else if (a == "--null-warning-at") {
      if (!value(&v)) return Status::Error(a + " needs a value");
      size_t start = 0;
      for (;;) {
        const size_t comma = v.find(',', start);
        if (!parseNumber(v.substr(start, comma - start), 0, INT64_MAX, &n))
          return Status::Error("--null-warning-at: expected row numbers N[,N...], got " + v);
        o.nullWarningAt.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--refuse-login") {
      o.refuseLogin = true;
    } else if (a == "--row-delay") {
      if (!value(&v) || !parseNumber(v, 0, 3600000, &n)) return Status::Error("--row-delay: expected MS");
      o.rowDelayMs = static_cast<int>(n);
    } else if (a == "--row-delay-after") {
      if (!value(&v) || !parseNumber(v, 0, INT64_MAX, &n)) return Status::Error("--row-delay-after: expected a row count");
      o.rowDelayAfter = n;
    } else if (a == "--force-encryption" || a == "--echo-login-in-error") {
      (a == "--force-encryption" ? o.forceEncryption : o.echoLoginInError) = true;
    } else if (a == "--tls-cert" || a == "--tls-key") {
      if (!value(&v)) return Status::Error(a + " needs a value");
      (a == "--tls-cert" ? o.tlsCert : o.tlsKey) = v;
    } else if (a == "--data" || a == "--port" || a == "--user" || a == "--password" || a == "--compat" ||
               a == "--delay" || a == "--error-after-rows" || a == "--close-after-rows") {
      if (!value(&v)) return Status::Error(a + " needs a value");
      if (a == "--data") {
        o.dataFile = v;
      } else if (a == "--port") {
        if (!parseNumber(v, 0, 65535, &n)) return Status::Error("--port: not a port number: " + v);
        o.port = static_cast<int>(n);
      } else if (a == "--user") {
        o.user = v;
      } else if (a == "--password") {
        o.password = v;
      } else if (a == "--compat") {
        if (!parseNumber(v, 80, 200, &n)) return Status::Error("--compat: not a compatibility level: " + v);
        o.compatLevel = static_cast<int>(n);
      } else if (a == "--delay") {
        auto eq = v.rfind('=');
        if (eq == std::string::npos || eq == 0 || !parseNumber(v.substr(eq + 1), 0, 3600000, &n))
          return Status::Error("--delay: expected TEXT=MS, got " + v);
        o.delays.push_back({v.substr(0, eq), static_cast<int>(n)});
      } else {
        if (!parseNumber(v, 0, INT64_MAX, &n)) return Status::Error(a + ": not a row count: " + v);
        (a == "--error-after-rows" ? o.errorAfterRows : o.closeAfterRows) = n;
      }
    } else {
      return Status::Error("unknown argument: " + a);
    }
  }
  if (o.dataFile.empty()) return Status::Error("--data FILE.sql is required");
  if (o.password && !o.user) return Status::Error("--password needs --user");
  if (o.user && !o.password) o.password = "";
  if (o.tlsCert.empty() != o.tlsKey.empty()) return Status::Error("--tls-cert and --tls-key go together");
  if (o.rowDelayAfter > 0 && o.rowDelayMs == 0) return Status::Error("--row-delay-after needs --row-delay");
  if (o.forceEncryption && o.tlsCert.empty()) return Status::Error("--force-encryption needs --tls-cert and --tls-key");
  return o;
}

}  // namespace tdsserver
