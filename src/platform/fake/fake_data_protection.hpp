#pragma once
// A recording stand-in for the user's data protection. Blobs are "FAKE" and
// the bytes; either direction can be told to refuse. Thread-safe.

#include <mutex>
#include <vector>

#include "platform/data_protection.hpp"

namespace lm::platform {

class FakeDataProtection final : public DataProtection {
 public:
  struct Call {
    bool protect;
    std::vector<std::uint8_t> input;
  };

  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override;
  Result<SecretBuffer> unprotect(std::span<const std::uint8_t> blob) override;

  void refuse_protect(bool refuse);
  void refuse_unprotect(bool refuse);
  std::vector<Call> calls() const;

 private:
  mutable std::mutex mutex_;
  bool refuse_protect_ = false;
  bool refuse_unprotect_ = false;
  std::vector<Call> calls_;
};

}  // namespace lm::platform
