// Errors as values: an operation returns Status (or Result<T>), never throws.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace patcher {

// Either ok, or one error carrying the full text the user will see.
class [[nodiscard]] Status {
 public:
  Status() = default;  // ok

  static Status error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

  // "context: cause"; an ok status stays ok.
  Status withContext(std::string_view context) const;

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

// File-system error text: "OP PATH: CAUSE".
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

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace patcher
