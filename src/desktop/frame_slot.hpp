#pragma once
// The controller's latest-frame slot and what goes into it: the newest frame
// as a data URL, replaced for every accepted frame.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/core_error.hpp"
#include "rt/watch.hpp"

namespace lm {

// A frame's data URL, shared read-only by the slot and whoever took it out of
// it, so handing it out copies no text. Null: no frame.
using FrameUrl = std::shared_ptr<const std::string>;
using FrameSender = WatchSender<FrameUrl>;
using FrameReceiver = WatchReceiver<FrameUrl>;

// "image/jpeg" for FF D8 FF … FF D9, "image/bmp" for "BM" and 54+ bytes.
CoreResult<std::string_view> desktop_image_mime(std::span<const std::uint8_t> payload);

// "data:{mime};base64,{padded standard base64}".
std::string frame_data_url(std::string_view mime, std::span<const std::uint8_t> payload);
// The same into `out`, reusing its storage.
void write_frame_data_url(std::string& out, std::string_view mime, std::span<const std::uint8_t> payload);

// The receive loop's side of the slot. Each data URL is written into storage
// of its own; the one before last is written over once nobody holds it any
// more (a reply to the page may still), so a frame-sized text is not
// allocated, and its pages faulted in, for every frame.
class FrameUrlWriter {
 public:
  void publish(const FrameSender& frames, std::string_view mime, std::span<const std::uint8_t> payload);

 private:
  std::shared_ptr<std::string> current_;  // the one in the slot
  std::shared_ptr<std::string> spare_;    // the one before
};

}  // namespace lm
