// Errors as values: an operation returns Status (or Result<T>), never throws.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace patcher {

// What kind of fault an error reports, for the code that decides what to do
// about it; the user only ever sees the message.
enum class ErrorKind {
  kOther,
  kInputOutput,    // the file system's ("OP PATH: CAUSE"): the text names its file already
  kFormat,         // a decoder's finding about the bytes it was given: the caller names the file
  kEndOfFile,      // "EOF" or "unexpected EOF"
  kOutOfMemory,    // an allocation the work needs was refused
  kInterrupted,    // the run was asked from outside to stop ("interrupted")
  kAlreadyExists,  // a creation that had to be the first found the name taken
};

// Either ok, or one error carrying the full text the user will see.
class [[nodiscard]] Status {
 public:
  Status() = default;  // ok

  static Status error(std::string message, ErrorKind kind = ErrorKind::kOther) {
    return Status(std::move(message), kind);
  }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }
  // kOther for an ok status.
  ErrorKind kind() const { return kind_; }

  // "context: cause", of the cause's kind; an ok status stays ok.
  Status withContext(std::string_view context) const;

 private:
  Status(std::string message, ErrorKind kind)
      : failed_(true), kind_(kind), message_(std::move(message)) {}

  bool failed_ = false;
  ErrorKind kind_ = ErrorKind::kOther;
  std::string message_;
};

// File-system error text: "OP PATH: CAUSE", the path as text::shownName shows it.
Status fileError(std::string_view op, std::string_view path, std::string_view cause);

// The two end-of-file causes: nothing was read at all, or the data ended part way.
Status eofError();            // "EOF"
Status unexpectedEofError();  // "unexpected EOF"

// A value, or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {  // NOLINT: implicit by design
    assert(!status_.ok());
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace patcher
