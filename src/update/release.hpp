#pragma once
// The release description an update endpoint serves:
// {"version", "notes", "pub_date", "platforms": {target: {"url", "signature"}}}.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lm::update {

struct Release {
  std::string version;    // the announced version text
  std::string notes;
  std::string pub_date;
  std::string url;        // the package for this target
  std::string signature;  // base64 of its minisign signature file
};

Result<Release> parse_release(std::string_view body, std::string_view target);

}  // namespace lm::update
