#include "wire/handshake_messages.hpp"

#include <nlohmann/json.hpp>

namespace lm {
namespace {

// Plain nlohmann::json keeps object keys in byte order, which is the wire order.
std::vector<std::uint8_t> dump_sorted(const nlohmann::json& j) {
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return {text.begin(), text.end()};
}

}  // namespace

std::vector<std::uint8_t> AnnounceMessage::encode() const {
  return dump_sorted({{"t", t}, {"public_key", public_key}, {"signature", signature}});
}

std::vector<std::uint8_t> InitiateMessage::encode() const {
  return dump_sorted({{"t", t},
                      {"public_key", public_key},
                      {"session_id", session_id},
                      {"started_at_ms", started_at_ms},
                      {"pake", pake},
                      {"ecdh", ecdh},
                      {"signature", signature}});
}

std::vector<std::uint8_t> RespondMessage::encode() const {
  return dump_sorted(
      {{"t", t}, {"public_key", public_key}, {"pake", pake}, {"ecdh", ecdh}, {"signature", signature}});
}

std::vector<std::uint8_t> ConfirmMessage::encode() const { return dump_sorted({{"t", t}, {"mac", mac}}); }

Result<AnnounceMessage> AnnounceMessage::deserialize(std::span<const std::uint8_t>) { return fail("todo"); }
Result<InitiateMessage> InitiateMessage::deserialize(std::span<const std::uint8_t>) { return fail("todo"); }
Result<RespondMessage> RespondMessage::deserialize(std::span<const std::uint8_t>) { return fail("todo"); }
Result<ConfirmMessage> ConfirmMessage::deserialize(std::span<const std::uint8_t>) { return fail("todo"); }

}  // namespace lm
