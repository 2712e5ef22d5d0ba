// The smtp section: the mail server, the sign-in (a password, an OAuth 2.0
// token or none for a relay) and the addresses.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "config/cert_reference.h"
#include "config/invisible_chars.h"
#include "config/mail_address.h"
#include "config/secret_comment.h"
#include "config/sections.h"

namespace marvok::config_decode {

using yaml::Node;

namespace {

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

constexpr KeyRule<OAuth2Config> kOAuth2Rules[] = {
    {"tokenurl", [](Decoder& d, const Node* v, OAuth2Config* o) { d.decodeString(v, &o->TokenURL); }},
    {"clientid", [](Decoder& d, const Node* v, OAuth2Config* o) { d.decodeString(v, &o->ClientID); }},
    {"clientsecret",
     [](Decoder& d, const Node* v, OAuth2Config* o) {
       d.decodeString(v, &o->ClientSecret);
       warnCommentAfterSecret(d, v, "smtp.oauth2.clientsecret");
     }},
    {"certificate", [](Decoder& d, const Node* v, OAuth2Config* o) { d.decodeString(v, &o->Certificate); }},
    {"serviceaccountkey", [](Decoder& d, const Node* v, OAuth2Config* o) { d.decodeString(v, &o->ServiceAccountKey); }},
    {"scope", [](Decoder& d, const Node* v, OAuth2Config* o) { d.decodeString(v, &o->Scope); }},
};

// smtp.oauth2, at line `line`; an empty or null value leaves it off.
void decodeOAuth2(Decoder& d, const Node* n, int line, OAuth2Config* out) {
  if (Decoder::isNull(n)) return;
  KeyLines lines = d.decodeSection<OAuth2Config>(n, "OAuth2Config", kOAuth2Rules, out);
  if (n->kind != Node::Kind::Mapping) return;
  out->Enabled = true;
  out->Line = line;

  // Exactly one credential; a second one is reported at its own line.
  std::vector<std::pair<int, std::string>> credentials;
  if (!out->ClientSecret.empty()) credentials.emplace_back(lines["clientsecret"], "clientsecret");
  if (!out->Certificate.empty()) credentials.emplace_back(lines["certificate"], "certificate");
  if (!out->ServiceAccountKey.empty()) credentials.emplace_back(lines["serviceaccountkey"], "serviceaccountkey");
  std::sort(credentials.begin(), credentials.end());
  if (credentials.empty()) {
    d.fail(line, "smtp.oauth2 needs one credential: clientsecret, certificate or serviceaccountkey");
    return;
  }
  if (credentials.size() > 1) {
    d.fail(credentials[1].first, fmt::format("smtp.oauth2 takes one credential, but {} and {} are both set",
                                           credentials[0].second, credentials[1].second));
    return;
  }
  if (!out->ClientSecret.empty()) out->Grant = OAuth2Grant::ClientSecret;
  if (!out->Certificate.empty()) out->Grant = OAuth2Grant::Certificate;
  if (!out->ServiceAccountKey.empty()) out->Grant = OAuth2Grant::ServiceAccount;

  // The request carries the secret or a signed assertion: never in clear text.
  if (!out->TokenURL.empty() && !startsWithNoCase(out->TokenURL, "https://")) {
    d.fail(lines["tokenurl"], fmt::format("smtp.oauth2.tokenurl must be an https:// address, not '{}'", out->TokenURL));
  }
  if (out->Grant != OAuth2Grant::ServiceAccount) {
    // A service account's key file names both; the others have nowhere else to take them from.
    if (out->TokenURL.empty()) d.fail(line, "smtp.oauth2.tokenurl is missing (the token endpoint, https://...)");
    if (out->ClientID.empty()) d.fail(line, "smtp.oauth2.clientid is missing (the application (client) ID)");
  }
  if (out->Grant == OAuth2Grant::Certificate) {
    const std::string problem = certificateReferenceProblem(out->Certificate);
    if (!problem.empty()) d.fail(lines["certificate"], "smtp.oauth2.certificate: " + problem);
  }
  if (out->Scope.empty()) {
    out->Scope = out->Grant == OAuth2Grant::ServiceAccount ? "https://mail.google.com/"
                                                           : "https://outlook.office365.com/.default";
  }
}

// Which sign-in the smtp keys ask for: XOAUTH2 (oauth2 and smtpuser),

// (neither). A password that nobody signs in with is a mistake.
void checkSignIn(Decoder& d, const SMTPConfig& s, int passLine) {
  if (s.OAuth2.Enabled) {
    if (!s.Pass.empty()) {
      d.fail(passLine, "smtp.smtppass must be empty when smtp.oauth2 is set: the sign-in uses a token");
    }
    if (s.User.empty()) d.fail(s.OAuth2.Line, "smtp.oauth2 needs smtp.smtpuser: the mailbox that sends");
    return;
  }
  if (s.User.empty() && !s.Pass.empty()) {
    d.fail(passLine,
         "smtp.smtppass is set without smtp.smtpuser: set both to sign in, or neither for a relay that takes "
         "mail without sign-in");
  }
}

// The sender (one address) or the recipients (a list separated by ";").
// An empty value is left to the check of the required keys.
void checkAddresses(Decoder& d, const Node* n, std::string_view what, const std::string& value, bool list) {
  if (n->kind != Node::Kind::Scalar || value.empty() || !checkVisible(d, n, what)) return;
  std::string problem = list ? mailboxListProblem(value) : mailboxProblem(value);
  if (!list && value.find(';') != std::string::npos) {
    problem = fmt::format("'{}' holds several addresses: the sender is one address (the recipients go in sendto)",
                          value);
  }
  if (problem.empty()) return;
  d.fail(n->line, fmt::format("{}: {}", what, problem));
}

constexpr KeyRule<SMTPConfig> kSMTPRules[] = {
    {"smtphost", [](Decoder& d, const Node* v, SMTPConfig* s) { d.decodeString(v, &s->Host); }},
    {"smtpport", [](Decoder& d, const Node* v, SMTPConfig* s) { d.decodeInt(v, &s->Port); }},
    {"smtpuser",
     [](Decoder& d, const Node* v, SMTPConfig* s) {
       d.decodeString(v, &s->User);
       checkVisible(d, v, "smtp.smtpuser");
     }},
    {"smtppass",
     [](Decoder& d, const Node* v, SMTPConfig* s) {
       d.decodeString(v, &s->Pass);
       warnCommentAfterSecret(d, v, "smtp.smtppass");
     }},
    {"sendfrom",
     [](Decoder& d, const Node* v, SMTPConfig* s) {
       d.decodeString(v, &s->SendFrom);
       checkAddresses(d, v, "smtp.sendfrom", s->SendFrom, false);
     }},
    {"sendto",
     [](Decoder& d, const Node* v, SMTPConfig* s) {
       d.decodeString(v, &s->SendTo);
       checkAddresses(d, v, "smtp.sendto", s->SendTo, true);
     }},
    {"oauth2", [](Decoder& d, const Node* v, SMTPConfig* s) { decodeOAuth2(d, v, d.keyLine, &s->OAuth2); }},
};

}  // namespace

void decodeSMTP(Decoder& d, const Node* n, Config* cfg) {
  const size_t errorsBefore = d.errors.size();
  KeyLines lines = d.decodeSection<SMTPConfig>(n, "SMTPConfig", kSMTPRules, &cfg->SMTP);
  // The pairing of the keys is judged only when each of them decoded.
  if (d.errors.size() == errorsBefore) checkSignIn(d, cfg->SMTP, lines["smtppass"]);
}

std::vector<std::string_view> smtpKeys() { return keyNames<SMTPConfig>(kSMTPRules); }
std::vector<std::string_view> oauth2Keys() { return keyNames<OAuth2Config>(kOAuth2Rules); }

}  // namespace marvok::config_decode
