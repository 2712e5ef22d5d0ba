// Errors as values: a Status is either OK or an error message, optionally
// wrapping the error that caused it. Result<T> carries a value or a Status.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace marvok {

class Status {
 public:
  Status() = default;  // OK

  static Status OK() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message), nullptr); }
  // An error whose text is `message` and that keeps `cause` attached, for
  // callers that want to look at the original failure.
  static Status Wrap(std::string message, const Status& cause) {
    return Status(std::move(message), cause.ok() ? nullptr : std::make_shared<Status>(cause));
  }

  bool ok() const { return !error_; }
  // REQUIRES: !ok()
  const std::string& message() const { return error_->message; }
  // The wrapped cause, or nullptr.
  const Status* cause() const { return error_ ? error_->cause.get() : nullptr; }
  // "OK" or the message; handy in tests and logs.
  std::string ToString() const { return ok() ? std::string("OK") : error_->message; }

 private:
  struct Rep {
    std::string message;
    std::shared_ptr<const Status> cause;
  };
  Status(std::string message, std::shared_ptr<const Status> cause)
      : error_(std::make_shared<const Rep>(Rep{std::move(message), std::move(cause)})) {}

  std::shared_ptr<const Rep> error_;
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: implicit by design

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // REQUIRES: ok()
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace marvok
