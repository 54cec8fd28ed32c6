#pragma once
// The general error above the session core: a display text plus, optionally,
// the error it wraps. Only the outermost message is ever shown to the user.

#include <memory>
#include <string>

#include "core/expected.hpp"

namespace lm {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The text shown to the user.
  const std::string& message() const noexcept { return message_; }
  const Error* cause() const noexcept { return cause_.get(); }
  // Every message of the chain, outermost first, for diagnostics only.
  std::string chain() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T = void>
using Result = Expected<T, Error>;

inline Unexpected<Error> fail(std::string message) { return {Error(std::move(message))}; }

inline constexpr const char* kEarlyEof = "early eof";

}  // namespace lm
