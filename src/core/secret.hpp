/*
 * Keeps key bytes in a fixed array or a growable vector and erases them with sodium_memzero, which
 * the compiler may not optimize away as it could a plain memset. Each copy owns its bytes and
 * wipes them itself. Pointers and spans refer to the live storage, so they must not outlast the
 * object.
 */
#pragma once
// Containers for key material that overwrite their bytes with zeros when they
// are released, on every path out of a scope (coroutine abandonment included).

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lm {

// Declaring the copy operations suppresses the implicit moves, so std::move on a Secret copies it
// and the source keeps its bytes until wiped or destroyed.
template <std::size_t N>
class Secret {
 public:
  Secret() { bytes_.fill(0); }
  // The source bytes are left as they are; wiping them is up to the caller.
  explicit Secret(std::span<const std::uint8_t, N> from) { std::copy(from.begin(), from.end(), bytes_.begin()); }
  Secret(const Secret& other) : bytes_(other.bytes_) {}
  Secret& operator=(const Secret& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  ~Secret() { wipe(); }

  void wipe() noexcept { sodium_memzero(bytes_.data(), N); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  std::span<std::uint8_t, N> span() noexcept { return bytes_; }
  std::span<const std::uint8_t, N> span() const noexcept { return bytes_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }

  friend bool operator==(const Secret& a, const Secret& b) noexcept {
    // Compares in constant time, so the duration does not tell how many leading bytes match.
    return sodium_memcmp(a.data(), b.data(), N) == 0;
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

// A growable secret buffer; the bytes are wiped on destruction and on clear().
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t n) : bytes_(n, 0) {}
  explicit SecretBuffer(std::span<const std::uint8_t> from) : bytes_(from.begin(), from.end()) {}
  SecretBuffer(const SecretBuffer&) = default;
  SecretBuffer& operator=(const SecretBuffer& o) {
    // Without this test, self-assignment would wipe the very bytes about to be copied.
    if (this != &o) {
      // Wiped first because the vector may free its old buffer, or keep it with stale bytes beyond
      // a shorter secret.
      clear();
      bytes_ = o.bytes_;
    }
    return *this;
  }
  // The vector's buffer changes hands, so no second copy of the secret is left behind in the
  // source.
  SecretBuffer(SecretBuffer&& o) noexcept : bytes_(std::move(o.bytes_)) { o.bytes_.clear(); }
  SecretBuffer& operator=(SecretBuffer&& o) noexcept {
    if (this != &o) {
      clear();
      bytes_ = std::move(o.bytes_);
      o.bytes_.clear();
    }
    return *this;
  }
  ~SecretBuffer() { clear(); }

  void clear() noexcept {
    // Must come before bytes_.clear(), after which the size is zero and nothing would be wiped.
    // Covering size() bytes is enough, as no other member shrinks the vector in place. An empty
    // vector may have a null data().
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::span<std::uint8_t> span() noexcept { return bytes_; }
  std::span<const std::uint8_t> span() const noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace lm
