#pragma once
// Protection of secrets at rest for the current user: a blob made here can be
// turned back into its bytes only by the same user on the same installation.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/secret.hpp"
#include "platform/paths.hpp"

namespace lm::platform {

// The one text of every failure, in either direction, whatever the cause.
inline constexpr const char* kProtectionFailed = "Windows nao conseguiu proteger/restaurar a sessao de atualizacao";

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) = 0;
  virtual Result<SecretBuffer> unprotect(std::span<const std::uint8_t> blob) = 0;
};

// The user's key: 32 random bytes in "protection.key" of the configuration
// folder, mode 0600, created by the first protect (never by unprotect) and
// refused when another user owns it or others may read it. Blobs are
// "LMP1", a 24-byte nonce and the secretbox of the bytes under that key.
class KeyFileProtection final : public DataProtection {
 public:
  explicit KeyFileProtection(Paths paths) : paths_(std::move(paths)) {}
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override;
  Result<SecretBuffer> unprotect(std::span<const std::uint8_t> blob) override;

 private:
  Paths paths_;
};

inline constexpr const char* kProtectionKeyFile = "protection.key";

}  // namespace lm::platform
