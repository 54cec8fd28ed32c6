#pragma once
// An update package: a .tar.gz that holds the new executable as its only
// regular file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace lm::update {

// The executable's bytes; directories are skipped, links and special files
// refused, and an executable larger than `max_size` too.
Result<std::vector<std::uint8_t>> extract_executable(std::span<const std::uint8_t> package, std::size_t max_size);

}  // namespace lm::update
