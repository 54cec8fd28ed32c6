/*
 * Picks the video mode by matching the whole hello against the known labels.
 */
#include "desktop/protocol.hpp"

#include <algorithm>

namespace lm {

std::optional<VideoMode> mode_from_hello(std::span<const std::uint8_t> hello) {
  auto is = [&](std::string_view label) {
    // Comparing sizes first keeps std::equal inside `hello` and stops a label from matching a
    // longer hello that merely starts with it.
    return hello.size() == label.size() && std::equal(label.begin(), label.end(), hello.begin());
  };
  if (is(kHelloFast)) return VideoMode::FastJpeg;
  if (is(kHelloBalanced)) return VideoMode::BalancedJpeg;
  if (is(kHelloBitmap)) return VideoMode::Bitmap;
  return std::nullopt;
}

}  // namespace lm
