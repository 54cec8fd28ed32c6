#pragma once
// The error type of the session core. Its display form is a fixed Portuguese
// prefix per kind followed by the detail.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/expected.hpp"

namespace lm {

enum class CoreErrorKind { Entropy, Identity, Pake, Crypto, InvalidState, Malformed, InvalidId };

class CoreError {
 public:
  CoreError(CoreErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static CoreError entropy(std::string d) { return {CoreErrorKind::Entropy, std::move(d)}; }
  static CoreError identity(std::string d) { return {CoreErrorKind::Identity, std::move(d)}; }
  static CoreError pake(std::string d) { return {CoreErrorKind::Pake, std::move(d)}; }
  static CoreError crypto(std::string d) { return {CoreErrorKind::Crypto, std::move(d)}; }
  static CoreError invalid_state(std::string d) { return {CoreErrorKind::InvalidState, std::move(d)}; }
  static CoreError malformed(std::string d) { return {CoreErrorKind::Malformed, std::move(d)}; }
  static CoreError invalid_id(std::string d) { return {CoreErrorKind::InvalidId, std::move(d)}; }

  CoreErrorKind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return detail_; }

  // "mensagem malformada: {detail}"
  std::string display() const;
  // `Malformed("detail")`, for logs and test failures.
  std::string debug() const;

  // The general error carrying the whole display form: the one way up.
  Error to_error() const { return Error(display()); }

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  CoreErrorKind kind_;
  std::string detail_;
};

std::string_view kind_name(CoreErrorKind kind);

template <class T = void>
using CoreResult = Expected<T, CoreError>;

}  // namespace lm
