/*
 * Parses semantic versions and puts them in a total order. parse_semver cuts the text from the
 * right, build metadata first, then pre-release, then the three numbers, and checks each piece.
 * compare walks the same parts from the left and stops at the first difference. Identifiers stay
 * text and are compared digit by digit, so their length has no numeric limit.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace lm::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" passes and "01" does not. A value beyond 64 bits, such as 18446744073709551616, makes
// from_chars report an error and is refused.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Keeps empty parts: "1..2" gives three, and an empty text gives one. The callers' checks then
// refuse forms such as "1.2.3-".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string_view without_leading_zeros(std::string_view s) {
  // For all zeros the search gives npos, so min limits the cut to the length and "000" becomes
  // empty.
  s.remove_prefix(std::min(s.find_first_not_of('0'), s.size()));
  return s;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones.
// Build metadata may carry leading zeros: of two equal numbers the shorter
// text ranks first, so the order stays total.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    const auto va = without_leading_zeros(a), vb = without_leading_zeros(b);
    // Without leading zeros more digits mean a larger number: "10" ranks above "9". For "007" and
    // "7" the numbers tie and the full lengths, 3 and 1, decide.
    if (va.size() != vb.size()) return va.size() <=> vb.size();
    if (auto c = va.compare(vb) <=> 0; c != 0) return c;
    return a.size() <=> b.size();
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared identifiers are equal the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&] { return fail("invalid semantic version: " + std::string(text)); };
  SemVer v;
  std::string_view rest = text;
  // The plus is searched first because build metadata may contain dashes: in "1.0.0+a-b" the dash
  // starts no pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return invalid();
      v.build.emplace_back(id);
    }
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      // Leading zeros are refused in numeric pre-release identifiers, while build metadata above
      // accepts them.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return invalid();
      v.pre.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return invalid();
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Handled apart because the list comparison would rank an empty list lowest, placing 1.0.0 below
  // 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Semantic Versioning ignores build metadata for precedence; here 1.0.0+2 ranks above 1.0.0+1.
  return compare_identifiers(a.build, b.build);
}

}  // namespace lm::update
