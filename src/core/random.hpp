#pragma once
// The system's cryptographic random source.

#include <cstdint>
#include <span>

#include "core/core_error.hpp"

namespace lm {

// Fills `out` from getrandom(2). A failure of the source is an `Entropy` error,
// never a process abort.
CoreResult<void> fill_random(std::span<std::uint8_t> out);

}  // namespace lm
