#include "session.h"

#include "log.h"
#include "tokens.h"

namespace tdsserver {

namespace {

// Reads the next offset and length pair from the LOGIN7 table, advancing r by four bytes, and
// returns the text it points at as UTF-8. The offset counts from the start of the payload and the
// length counts UTF-16 units, hence the doubling. A range that runs past the payload gives an
// empty string and leaves r usable, so the pairs after it still line up.
std::string loginString(std::string_view payload, ByteReader* r, bool password = false) {
  uint16_t at = r->u16(), chars = r->u16();
  if (static_cast<size_t>(at) + chars * 2u > payload.size()) return "";
  std::string bytes(payload.substr(at, chars * 2u));
  if (password)
    for (auto& c : bytes) {
      // A password byte is sent with its nibbles swapped and then XORed with 0xA5, so this undoes
      // the XOR first: 0xB3 becomes 0x16, which swaps to 0x61, the letter 'a'.
      auto b = static_cast<uint8_t>(c) ^ 0xA5;
      c = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
    }
  return utf8FromUtf16le(bytes);
}

}  // namespace

// exec_ is handed the address of conn_, so conn_ has to stay declared before it in the class:
// members are built in that order and destroyed in reverse.
Session::Session(int fd, int id, int stopFd, const Options& opts, Database* db, const Catalog& catalog,
                 std::shared_ptr<SSL_CTX> tls)
    : conn_(fd, id, stopFd), opts_(opts), exec_(&conn_, opts, db, catalog), tlsContext_(std::move(tls)) {
  logEvent("connect" + tag());
}

std::string Session::tag() const { return " conn=" + std::to_string(conn_.id()); }

bool Session::onReadable(bool* stop) {
  if (!conn_.receive()) {
    logEvent("disconnect" + tag());
    return false;
  }
  uint8_t type;
  std::string payload;
  // One receive can bring in several messages, so all complete ones are handled before returning.
  // The first handler that returns false ends the loop, and whatever is still buffered is dropped
  // with the connection.
  while (conn_.nextMessage(&type, &payload)) {
    if (!handle(type, payload, stop)) return false;
  }
  return !conn_.broken();
}

bool Session::handle(uint8_t type, const std::string& payload, bool* stop) {
  // This test must come before the plain PRELOGIN one, because handshake messages carry the same
  // packet type and only a live handshake_ tells them apart.
  if (type == kPrelogin && handshake_) return tlsHandshake(payload);
  if (type == kPrelogin && !loggedIn_) return prelogin(payload);
  if (type == kLogin7 && !loggedIn_) return login(payload);
  if (!loggedIn_) {
    logEvent("protocol" + tag() + ": packet type " + std::to_string(type) + " before login; closing");
    return false;
  }
  Executor::Outcome o = Executor::Outcome::Done;
  switch (type) {
    case kSqlBatch: {
      ByteReader r(payload);
      size_t start = 0;
      // A batch may open with a header block whose first four bytes give its total size,
      // themselves included. A total of 22 in a 38-byte payload leaves 16 bytes, the eight
      // characters of "SELECT 1", so the text starts at 22. Without headers, "SE" reads as
      // 0x00450053, far more than an ordinary payload holds, and the text starts at 0.
      if (payload.size() >= 4) {
        uint32_t total = r.u32();
        if (total >= 4 && total <= payload.size() && (payload.size() - total) % 2 == 0) start = total;
      }
      o = exec_.runBatch(utf8FromUtf16le(std::string_view(payload).substr(start)));
      break;
    }
    case kRpc:
      o = exec_.runRpc(payload);
      break;
    case kAttention:
      exec_.acknowledgeAttention();
      break;
    case kTransaction:
      logEvent("transaction" + tag() + ": request accepted (no transactions in a read-only server)");
      writeDone(&conn_.out(), kDone, kDoneFinal, 0, 0);
      conn_.finish();
      break;
    default:
      logEvent("protocol" + tag() + ": unexpected packet type " + std::to_string(type) + "; closing");
      return false;
  }
  if (o == Executor::Outcome::Stop) *stop = true;
  // *stop is only ever set here, never cleared, so the caller has to initialise it. The Stop
  // outcome also ends this connection.
  if (o == Executor::Outcome::Closed || o == Executor::Outcome::Stop || conn_.broken()) {
    if (o != Executor::Outcome::Closed) logEvent("disconnect" + tag());
    return false;
  }
  return true;
}

// Reads the client's encryption wish, answers it and records what has to follow. A client that
// sends no encryption option counts as kEncryptOff.
bool Session::prelogin(const std::string& payload) {
  ByteReader r(payload);
  uint8_t clientEncryption = kEncryptOff;
  for (;;) {
    // Each option is five bytes: a token, then a big-endian offset and length. The list ends at
    // 0xFF, and the check on r.ok() ends it for a payload that lacks the terminator.
    uint8_t token = r.u8();
    if (token == 0xFF || !r.ok()) break;
    uint16_t at = r.u16be(), len = r.u16be();
    if (token == 1 && len >= 1 && at < payload.size()) clientEncryption = static_cast<uint8_t>(payload[at]);
  }
  // Having no certificate context decides first, so the force option matters only when TLS is
  // available.
  const ServerEncryption setting = !tlsContext_          ? ServerEncryption::None
                                   : opts_.forceEncryption ? ServerEncryption::Forced
                                                           : ServerEncryption::Offered;
  const EncryptionAnswer answer = negotiateEncryption(clientEncryption, setting);
  using Then = EncryptionAnswer::Then;
  const char* what = answer.then == Then::LoginOnly ? " (TLS for the login)"
                     : answer.then == Then::Session ? " (TLS for the session)"
                                                    : "";
  logEvent("prelogin" + tag() + " client encryption=" + encryptionName(clientEncryption) +
           ", answered: " + encryptionName(answer.answer) + what);
  // Logged before the answer goes out, so that a client that has seen the
  // answer can rely on the line being there.
  if (answer.then == Then::Close && setting == ServerEncryption::None)
    logEvent("prelogin" + tag() + ": the client requires encryption, which this test server does not offer; closing");
  if (answer.then == Then::Close && setting == ServerEncryption::Forced)
    logEvent("prelogin" + tag() + ": the client cannot encrypt, and --force-encryption requires it; closing");
  // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS, terminator; data after 5 * 5 + 1 bytes.
  ByteWriter& w = conn_.out();
  const uint16_t base = 26;
  struct Opt {
    uint8_t token;
    uint16_t len;
  } opts[] = {{0, 6}, {1, 1}, {2, 1}, {3, 0}, {4, 1}};
  // Offsets count from the start of the reply, so the data fields come out at 26, 32, 33, 34 and
  // 34. The values written after the terminator must keep this order and these lengths; the
  // zero-length THREADID writes nothing.
  uint16_t at = base;
  for (const auto& o : opts) {
    w.u8(o.token);
    w.u16be(at);
    w.u16be(o.len);
    at = static_cast<uint16_t>(at + o.len);
  }
  w.u8(0xFF);
  w.u8(16), w.u8(0), w.u16be(1000), w.u16be(0);  // version 16.0.1000
  w.u8(answer.answer);
  w.u8(0);  // instance: default
  w.u8(0);  // no MARS
  // The answer is sent even when the connection is about to close, so the client learns which
  // encryption setting it was turned down with.
  if (!conn_.finish() || answer.then == Then::Close) return false;
  encryption_ = answer.then;
  if (answer.then == Then::LoginOnly || answer.then == Then::Session)
    handshake_ = std::make_unique<TlsSession>(tlsContext_);
  return true;
}

// The client's TLS handshake messages arrive as PRELOGIN payloads and the
// server's go back the same way; once it is done, TLS records travel on the
// socket itself.
bool Session::tlsHandshake(const std::string& payload) {
  // Runs once per client message: the bytes are fed in, the handshake advances, and the result is
  // More until it completes or fails.
  handshake_->feed(payload);
  const TlsSession::Step step = handshake_->handshake();
  if (step == TlsSession::Step::Failed) logEvent("tls" + tag() + " " + handshake_->error() + "; closing");
  const std::string out = handshake_->takeOutput();
  // Output is sent before the step is judged, since a finished handshake may still owe the client
  // its last message and a failed one may have an alert to deliver.
  if (!out.empty() && !conn_.sendMessage(kPrelogin, out)) return false;
  if (step != TlsSession::Step::Done) return step == TlsSession::Step::More;
  logEvent("tls" + tag() + " handshake done: " + handshake_->describe());
  tlsDone_ = true;
  const auto mode = encryption_ == EncryptionAnswer::Then::LoginOnly ? Connection::Tls::LoginPacket
                                                                     : Connection::Tls::Session;
  // The switch comes last because everything before it still travels inside PRELOGIN packets.
  // handshake_ is given away here, so the log line that describes it has to come earlier.
  return conn_.startTls(std::move(handshake_), mode);
}

// Logs message and sends the client toClient, or message itself when toClient is empty. It always
// returns false, so a caller can end the connection with "return refuse(...)".
bool Session::refuse(int number, const std::string& message, const std::string& toClient) {
  logEvent("login" + tag() + " refused: " + message);
  writeMessage(&conn_.out(), false, number, 14, toClient.empty() ? message : toClient);
  writeDone(&conn_.out(), kDone, kDoneError, 0, 0);
  conn_.finish();
  return false;
}

bool Session::login(const std::string& payload) {
  using Then = EncryptionAnswer::Then;
  if ((encryption_ == Then::LoginOnly || encryption_ == Then::Session) && !tlsDone_) {
    logEvent("login" + tag() + ": LOGIN7 in the clear although encryption was negotiated; closing");
    return false;
  }
  ByteReader r(payload);
  r.u32();  // length
  uint32_t version = r.u32();
  uint32_t packetSize = r.u32();
  r.seek(27);
  uint8_t optionFlags3 = r.u8();
  r.seek(36);
  std::string host = loginString(payload, &r);
  std::string user = loginString(payload, &r);
  std::string password = loginString(payload, &r, true);
  std::string app = loginString(payload, &r);
  std::string server = loginString(payload, &r);
  r.u16(), r.u16();  // extension
  std::string library = loginString(payload, &r);
  std::string language = loginString(payload, &r);
  std::string database = loginString(payload, &r);
  if (!r.ok()) {
    logEvent("login" + tag() + ": malformed LOGIN7; closing");
    return false;
  }
  logEvent("login" + tag() + " user='" + user + "' database='" + database + "' app='" + app + "' library='" + library +
           "' tds=0x" + [&] {
             char buf[16];
             std::snprintf(buf, sizeof buf, "%08X", version);
             return std::string(buf);
           }() + " packetsize=" + std::to_string(packetSize));
  logEvent("encryption" + tag() + ": login " + (tlsDone_ ? "encrypted" : "in the clear") + ", session " +
           (encryption_ == Then::Session ? "encrypted" : "in the clear"));
  const std::string failed = "Login failed for user '" + user + "'.";
  // The password stays out of this server's own log, whatever the client is told.
  const std::string toClient =
      opts_.echoLoginInError
          ? failed + " The client sent user name '" + user + "' and password '" + password + "'."
          : "";
  if (opts_.refuseLogin) return refuse(18456, failed, toClient);
  if (opts_.user) {
    if (lowerAscii(user) != lowerAscii(*opts_.user) || password != *opts_.password)
      return refuse(18456, failed, toClient);
  }
  if (!database.empty() && lowerAscii(database) != "aeosdb" && opts_.otherWording) {
    const std::string missing = "database \"" + database + "\" does not exist";
    writeMessage(&conn_.out(), false, 911, 16, missing);
    return refuse(18456, missing, failed);
  }
  if (!database.empty() && lowerAscii(database) != "aeosdb") {
    // SQL Server names the database (class 11), then fails the login (class 14).
    const std::string cannotOpen = "Cannot open database \"" + database + "\" requested by the login. The login failed.";
    writeMessage(&conn_.out(), false, 4060, 11, cannotOpen);
    return refuse(18456, cannotOpen, failed);
  }
  int size = packetSize == 0 ? 4096 : static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(packetSize, 512), 32767));
  uint32_t answered = version >= 0x74000004 || version < 0x70000000 ? 0x74000004 : version;
  // The login's language: forced, as sent, or the default for a login that
  // names none (or one this server does not know).
  std::optional<Language> lang = findLanguage(opts_.forceLanguage ? *opts_.forceLanguage : language);
  std::string why = opts_.forceLanguage ? "forced by --force-language" : "sent by the client";
  if (!lang) {
    lang = findLanguage(opts_.defaultLanguage);
    why = language.empty() ? "the default; the client sent none" : "the default; the client sent '" + language + "'";
  }
  exec_.setLanguage(*lang);
  const Wire wire{answered};
  exec_.setWire(wire);
  logEvent("language" + tag() + ": " + lang->name + " (" + why + ")");
  ByteWriter& w = conn_.out();
  writeEnvChange(&w, 1, "aeosdb", "master");
  writeMessage(&w, true, 5701, 0, "Changed database context to 'aeosdb'.");
  writeCollationEnvChange(&w);
  writeEnvChange(&w, 2, lang->name, "");
  writeMessage(&w, true, 5703, 0, "Changed language setting to " + lang->name + ".");
  writeLoginAck(&w, answered);
  writeEnvChange(&w, 4, std::to_string(size), "4096");
  if (optionFlags3 & 0x10) {
    w.u8(0xAE);  // FEATUREEXTACK: no features acknowledged
    w.u8(0xFF);
  }
  writeDone(&w, kDone, kDoneFinal, 0, 0, wire);
  conn_.finish();
  conn_.setPacketSize(size);
  loggedIn_ = true;
  logEvent("login" + tag() + " ok");
  return true;
}

}  // namespace tdsserver
