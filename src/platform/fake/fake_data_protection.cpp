/*
 * Imitates data protection without encryption: protecting puts a four-byte marker before the
 * input, and unprotecting checks and strips it. Both directions log the call before deciding, so
 * refused attempts are recorded too. One mutex guards the log and the refusal flags.
 */
#include "platform/fake/fake_data_protection.hpp"

#include <algorithm>
#include <string_view>

namespace lm::platform {
namespace {
constexpr std::string_view kFakeMagic = "FAKE";
}

Result<std::vector<std::uint8_t>> FakeDataProtection::protect(std::span<const std::uint8_t> plain) {
  std::lock_guard lock(mutex_);
  calls_.push_back({true, {plain.begin(), plain.end()}});
  if (refuse_protect_) return fail(kProtectionFailed);
  std::vector<std::uint8_t> blob(kFakeMagic.begin(), kFakeMagic.end());
  blob.insert(blob.end(), plain.begin(), plain.end());
  return blob;
}

Result<SecretBuffer> FakeDataProtection::unprotect(std::span<const std::uint8_t> blob) {
  std::lock_guard lock(mutex_);
  calls_.push_back({false, {blob.begin(), blob.end()}});
  // The size test precedes std::equal to keep it within the blob; a blob of exactly four marker
  // bytes passes and gives an empty buffer.
  if (refuse_unprotect_ || blob.size() < kFakeMagic.size() ||
      !std::equal(kFakeMagic.begin(), kFakeMagic.end(), blob.begin())) {
    return fail(kProtectionFailed);
  }
  return SecretBuffer(blob.subspan(kFakeMagic.size()));
}

void FakeDataProtection::refuse_protect(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_protect_ = refuse;
}

void FakeDataProtection::refuse_unprotect(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_unprotect_ = refuse;
}

std::vector<FakeDataProtection::Call> FakeDataProtection::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace lm::platform
