/*
 * Carries the outcome of a call as either a value or an error, so failures travel through return
 * values. Implicit constructors let a function return either one directly, and the caller tests
 * ok() before reading the matching side. The void form stores just an optional error, whose
 * absence means success.
 */
#pragma once
// A value or an error. A plain class rather than a std::variant alias: Asio's
// awaitable operators flatten variants, which would mangle results crossing `||`.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace lm {

// Wrapping an error makes a return pick the error side explicitly, even where T could also be
// built from it.
template <class E>
struct Unexpected {
  E error;
};

// decay_t makes the wrapper own its error, even when given an lvalue or a const reference.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  // Like std::expected: default-constructs a value when T allows it.
  Expected()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <class G>
  Expected(Unexpected<G> u) : state_(std::in_place_index<1>, std::move(u.error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // std::get throws std::bad_variant_access if an error is held, so a missed ok() test surfaces as
  // an exception.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  // Lets std::move(r).error() hand the error on without a copy; r still counts as failed
  // afterwards.
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  Expected(E error) : error_(std::move(error)) {}
  template <class G>
  Expected(Unexpected<G> u) : error_(std::move(u.error)) {}

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  void value() const {}

  // Call only when ok() is false: dereferencing an empty optional is undefined behaviour, whereas
  // the general template throws.
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return *std::move(error_); }

 private:
  std::optional<E> error_;
};

}  // namespace lm
