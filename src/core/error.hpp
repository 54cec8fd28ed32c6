#pragma once
// The general error above the session core: a display text plus, optionally,
// the error it wraps. Only the outermost message is ever shown to the user;
// code that reacts to an error asks its kind, never its text.

#include <memory>
#include <string>

#include "core/expected.hpp"

namespace lm {

enum class ErrorKind {
  Other,
  // A time limit ran out.
  Deadline,
  // The operation was aborted before it completed.
  Cancelled,
  // The peer ended the stream part-way.
  EndOfStream,
};

class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : message_(std::move(message)), kind_(kind) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The text shown to the user.
  const std::string& message() const noexcept { return message_; }
  ErrorKind kind() const noexcept { return kind_; }
  bool is(ErrorKind kind) const noexcept { return kind_ == kind; }
  const Error* cause() const noexcept { return cause_.get(); }
  // Every message of the chain, outermost first, for diagnostics only.
  std::string chain() const;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Other;
  std::shared_ptr<const Error> cause_;
};

template <class T = void>
using Result = Expected<T, Error>;

inline Unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return {Error(std::move(message), kind)};
}

inline constexpr const char* kEarlyEof = "early eof";

}  // namespace lm
