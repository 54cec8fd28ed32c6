/*
 * Turns an opened frame into the text held by the latest-frame slot: the image type is taken from
 * the bytes themselves, the payload is encoded as base64 behind a data URL prefix, and the result
 * replaces the slot's content. The writer keeps its last two strings so that it can reuse the
 * older one.
 */
#include "desktop/frame_slot.hpp"

#include <sodium.h>

#include <atomic>

namespace lm {

CoreResult<std::string_view> desktop_image_mime(std::span<const std::uint8_t> p) {
  const auto n = p.size();
  // The size test comes first so that every index is in range. Four bytes are enough: FF D8 FF D9
  // passes, with the third byte serving both the start and the end check.
  if (n > 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[n - 2] == 0xFF && p[n - 1] == 0xD9) {
    return std::string_view("image/jpeg");
  }
  if (n >= 54 && p[0] == 'B' && p[1] == 'M') return std::string_view("image/bmp");
  return CoreError::malformed("formato de imagem de desktop invalido");
}

std::string frame_data_url(std::string_view mime, std::span<const std::uint8_t> payload) {
  std::string out;
  write_frame_data_url(out, mime, payload);
  return out;
}

void write_frame_data_url(std::string& out, std::string_view mime, std::span<const std::uint8_t> payload) {
  out = "data:";
  out += mime;
  out += ";base64,";
  const auto prefix = out.size();
  // This length includes the terminating NUL: 3 payload bytes need 5, and the last resize leaves
  // the 4 characters of text.
  const auto encoded = sodium_base64_ENCODED_LEN(payload.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(prefix + encoded);
  sodium_bin2base64(out.data() + prefix, encoded, payload.data(), payload.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
}

void FrameUrlWriter::publish(const FrameSender& frames, std::string_view mime, std::span<const std::uint8_t> payload) {
  std::shared_ptr<std::string> next;
  if (spare_ && spare_.use_count() == 1) {
    // Only this writer holds it: whoever read it last has let go, and the
    // fence orders those reads before the text is written over.
    std::atomic_thread_fence(std::memory_order_acquire);
    next = std::move(spare_);
  } else {
    next = std::make_shared<std::string>();
  }
  write_frame_data_url(*next, mime, payload);
  frames.send_replace(next);
  // Rotated only after the slot has the new text. The first two calls allocate, as no spare exists
  // yet; the third can reuse the first call's string.
  spare_ = std::move(current_);
  current_ = std::move(next);
}

}  // namespace lm
