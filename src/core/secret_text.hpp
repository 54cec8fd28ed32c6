#pragma once
// A text secret (the relay access key, a record holding a signing seed) whose
// bytes are overwritten with zeros when it is released or replaced. Every
// buffer it lets go of is wiped first, spare capacity included.

#include <sodium.h>

#include <string>
#include <string_view>
#include <utility>

namespace lm {

class SecretText {
 public:
  SecretText() = default;
  // Takes the string's buffer; what the string keeps in place (a short text
  // lives inside the string itself) is wiped.
  explicit SecretText(std::string&& text) : text_(std::move(text)) { wipe_string(text); }
  explicit SecretText(std::string_view text) : text_(text) {}
  explicit SecretText(const char* text) : text_(text) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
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

  std::string_view view() const noexcept { return text_; }
  const char* data() const noexcept { return text_.data(); }
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }

  // Grows into a fresh buffer when needed and wipes the one it leaves.
  void append(std::string_view more) {
    if (text_.size() + more.size() > text_.capacity()) {
      std::string bigger;
      bigger.reserve(text_.size() + more.size());
      bigger.append(text_);
      wipe();
      text_.swap(bigger);
    }
    text_.append(more);
  }

  void wipe() noexcept { wipe_string(text_); }

  friend bool operator==(const SecretText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  // The whole buffer, spare capacity included: a shorter text may have
  // replaced a longer one in place.
  static void wipe_string(std::string& s) noexcept {
    s.resize(s.capacity());
    sodium_memzero(s.data(), s.size());
    s.clear();
  }

  std::string text_;
};

// "{a}{b}" built inside the secret, with no plain intermediate.
inline SecretText joined(std::string_view a, const SecretText& b) {
  SecretText out;
  out.append(a);
  out.append(b.view());
  return out;
}

}  // namespace lm
