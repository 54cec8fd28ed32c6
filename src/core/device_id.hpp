#pragma once
// The 9-digit device ID that names a host's relay room.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/core_error.hpp"

namespace lm {

class DeviceId {
 public:
  static constexpr std::uint32_t kMin = 100000000;
  static constexpr std::uint32_t kMax = 999999999;

  static CoreResult<DeviceId> generate();
  // Maps one 32-bit random draw into the ID range.
  static DeviceId from_random(std::uint32_t r) noexcept { return DeviceId(r % 900000000u + kMin); }
  // Accepts any separators or surrounding words: only ASCII digits count.
  static CoreResult<DeviceId> parse(std::string_view text);

  std::uint32_t value() const noexcept { return value_; }
  // "123 456 789"
  std::string display() const;

  friend bool operator==(DeviceId, DeviceId) = default;

 private:
  explicit DeviceId(std::uint32_t v) noexcept : value_(v) {}
  std::uint32_t value_;
};

// The ASCII digits of `text`, in order.
std::string digits_only(std::string_view text);

}  // namespace lm
