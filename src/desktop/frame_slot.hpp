#pragma once
// The controller's latest-frame slot and what goes into it: the newest frame
// as a data URL, replaced for every accepted frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/core_error.hpp"
#include "rt/watch.hpp"

namespace lm {

using FrameSender = WatchSender<std::optional<std::string>>;
using FrameReceiver = WatchReceiver<std::optional<std::string>>;

// "image/jpeg" for FF D8 FF … FF D9, "image/bmp" for "BM" and 54+ bytes.
CoreResult<std::string_view> desktop_image_mime(std::span<const std::uint8_t> payload);

// "data:{mime};base64,{padded standard base64}".
std::string frame_data_url(std::string_view mime, std::span<const std::uint8_t> payload);
// The same into `out`, reusing its storage.
void write_frame_data_url(std::string& out, std::string_view mime, std::span<const std::uint8_t> payload);

}  // namespace lm
