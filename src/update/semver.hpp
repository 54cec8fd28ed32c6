#pragma once
// Semantic versions and their order, so an equal or older release is never
// taken for an update.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace lm::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; numeric parts without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// Major, minor, patch, then pre-release (a release ranks above its
// pre-releases), then build metadata (none ranks lowest) as the last tie-break.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace lm::update
