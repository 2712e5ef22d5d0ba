// Errors of an SMTP session as values that say what kind of failure they
// were and when it happened, so that the decision to submit the message again
// is made from plain fields where the failure is detected, never from its text.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace marvok {

struct SmtpReply;

// What went wrong.
enum class SmtpFault {
  Connection,  // refused, reset, closed or silent past its time limit, or a name server that did not
               // answer in time: the network or the server process
  Reply,       // the server answered with a code other than the one wanted (SmtpError::Code)
  Permanent,   // a later attempt would fail the same way: our own refusals, the certificate, the
               // message, a server that does not speak SMTP or TLS as it must
};

// How far the message had got when it failed.
enum class SmtpStage {
  BeforeDataEnd,  // the message's final "." was not sent: the server cannot have taken it
  AfterDataEnd,   // the "." was sent, the server's verdict on it did not come or was not 250
  Accepted,       // the server took the message (only the QUIT went wrong)
};

// Whether the same submission is worth trying again.
enum class SmtpRetry {
  No,
  Yes,
  YesMayDuplicate,  // the server may have taken the message: another attempt may deliver it twice
};

struct SmtpError {
  std::string Message;  // never holds the password
  SmtpFault Fault = SmtpFault::Permanent;
  int Code = 0;  // the reply code when Fault is Reply
  SmtpStage Stage = SmtpStage::BeforeDataEnd;

  static SmtpError connection(std::string message) { return {std::move(message), SmtpFault::Connection}; }
  static SmtpError permanent(std::string message) { return {std::move(message), SmtpFault::Permanent}; }
  // The reply as "CODE text".
  static SmtpError reply(const SmtpReply& reply);

  // The same error with `prefix` before its message.
  SmtpError within(const std::string& prefix) const {
    SmtpError e = *this;
    e.Message = prefix + e.Message;
    return e;
  }
};

// Tried again: connection trouble and 4xx replies, up to the server's answer
// to the message's end (then with the risk of a duplicate). Never after a
// 5xx or any other reply, a Permanent fault, or once the message was accepted.
SmtpRetry retryFor(const SmtpError& e);

// OK or an SmtpError.
class SmtpStatus {
 public:
  SmtpStatus() = default;  // OK
  SmtpStatus(SmtpError error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  // REQUIRES: !ok()
  const SmtpError& error() const { return *error_; }
  // "OK" or the message; handy in tests and logs.
  std::string ToString() const { return ok() ? std::string("OK") : error_->Message; }

 private:
  std::optional<SmtpError> error_;
};

// A value or an SmtpError.
template <typename T>
class SmtpResult {
 public:
  SmtpResult(T value) : value_(std::move(value)) {}              // NOLINT: implicit by design
  SmtpResult(SmtpError error) : error_(std::move(error)) {}      // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  // REQUIRES: !ok()
  const SmtpError& error() const { return *error_; }
  // REQUIRES: ok()
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  std::optional<SmtpError> error_;
};

}  // namespace marvok
