#pragma once
// A text secret (the relay access key) whose bytes are overwritten with zeros
// when it is released or replaced.

#include <sodium.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lm::app {

class SecretText {
 public:
  SecretText() = default;
  SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = default;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  const std::string& str() const noexcept { return text_; }
  std::string_view view() const noexcept { return text_; }
  bool empty() const noexcept { return text_.empty(); }

  // Zeroes the whole buffer, spare capacity included (a shorter key may have
  // replaced a longer one in place).
  void wipe() noexcept {
    text_.resize(text_.capacity());
    sodium_memzero(text_.data(), text_.size());
    text_.clear();
  }

  friend bool operator==(const SecretText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::string text_;
};

// A plain copy for the layers that take the key as text.
inline std::optional<std::string> plain_text(const std::optional<SecretText>& secret) {
  if (!secret) return std::nullopt;
  return secret->str();
}

}  // namespace lm::app
