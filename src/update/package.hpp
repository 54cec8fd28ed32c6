#pragma once
// An update package: a .tar.gz whose only entry is the new executable, a
// regular file named as the one it replaces.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace lm::update {

// The executable's bytes. The one entry must be a regular file named `name`,
// bare or after "./": a path elsewhere ("../x", "/x", "bin/x"), a folder, a
// link, a special file, a second entry or an executable larger than
// `max_size` refuses the package.
Result<std::vector<std::uint8_t>> extract_executable(std::span<const std::uint8_t> package, std::string_view name,
                                                     std::size_t max_size);

}  // namespace lm::update
