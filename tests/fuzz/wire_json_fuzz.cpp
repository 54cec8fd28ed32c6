// libFuzzer target for the strict JSON reader and the records built on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "wire/base64.hpp"
#include "wire/desktop_input.hpp"
#include "wire/handshake_messages.hpp"
#include "wire/host_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> payload(data, size);
  std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)lm::AnnounceMessage::deserialize(payload);
  (void)lm::ConfirmMessage::deserialize(payload);
  (void)lm::RespondMessage::deserialize(payload);
  if (auto m = lm::InitiateMessage::deserialize(payload)) {
    auto again = lm::InitiateMessage::deserialize(m->encode());
    if (!again || !(*again == *m)) std::abort();
  }
  (void)lm::HostResume::deserialize(text);
  (void)lm::decode_b64_field(text);

  if (auto event = lm::deserialize_desktop_input(text)) {
    (void)lm::check_input_bounds(*event);
    auto written = lm::serialize_desktop_input(*event);
    auto again = lm::deserialize_desktop_input(written);
    // Text with invalid UTF-8 cannot come out of the reader, so this holds.
    if (!again || !(*again == *event)) std::abort();
    auto parsed = nlohmann::ordered_json::parse(written, nullptr, false);
    auto from_value = lm::desktop_input_from_json(parsed);
    if (!from_value || !(*from_value == *event)) std::abort();
  }
  return 0;
}
