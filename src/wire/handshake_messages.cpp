/*
 * Converts the four handshake messages to compact JSON bytes and back. Encoding builds a
 * key-sorted JSON object in one step. Decoding goes through a single template, which gets a record
 * shape and an array of member pointers and lets the generic record reader call back with a field
 * index. That index selects both the name in the shape and the member to fill, so a message's name
 * list, shape counts and pointer array must agree in order and length.
 */
#include "wire/handshake_messages.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "wire/json_decode.hpp"
#include "wire/json_writer.hpp"

namespace lm {
namespace {

// Plain nlohmann::json keeps object keys in byte order, which is the wire order.
std::vector<std::uint8_t> dump_sorted(const nlohmann::json& j) {
  std::string text = compact_json(j);
  return {text.begin(), text.end()};
}

// These lists follow declaration order, not the sorted order that encode() writes. The position
// doubles as the element index when a message arrives as a JSON array, so reordering a list
// changes what the array form means.
constexpr std::string_view kAnnounceFields[] = {"t", "public_key", "signature"};
constexpr std::string_view kInitiateFields[] = {"t",    "public_key", "session_id", "started_at_ms",
                                                "pake", "ecdh",       "signature"};
constexpr std::string_view kRespondFields[] = {"t", "public_key", "pake", "ecdh", "signature"};
constexpr std::string_view kConfirmFields[] = {"t", "mac"};

// `required` equals the field count here, so a missing field is an error. `deny_unknown` stays
// false, so extra keys in an object are skipped.
const json::RecordShape kAnnounceShape{"struct AnnounceMessage", kAnnounceFields,
                                       "struct AnnounceMessage with 3 elements", 3};
const json::RecordShape kInitiateShape{"struct InitiateMessage", kInitiateFields,
                                       "struct InitiateMessage with 7 elements", 7};
const json::RecordShape kRespondShape{"struct RespondMessage", kRespondFields,
                                      "struct RespondMessage with 5 elements", 5};
const json::RecordShape kConfirmShape{"struct ConfirmMessage", kConfirmFields,
                                      "struct ConfirmMessage with 2 elements", 2};

// Every field but `started_at_ms` is text; `text_fields` holds them in
// declaration order, with a null where the number sits.
template <class M, std::size_t N>
Result<M> read_message(std::span<const std::uint8_t> payload, const json::RecordShape& shape,
                       const std::array<std::string M::*, N>& text_fields) {
  // The default tag in `t` does not survive a successful read: `t` is a required field, so the
  // payload's text replaces it.
  M message;
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  auto read = json::read_text_record(text, shape, [&](json::Source& src, std::size_t i) -> json::ReadResult<> {
    // Must be `if constexpr`: the other messages have no `started_at_ms`, and a plain `if` would
    // not compile for them.
    if constexpr (std::is_same_v<M, InitiateMessage>) {
      // The null entry has to be caught before the line below, which would otherwise dereference a
      // null member pointer. A negative or fractional number fails as a u64.
      if (!text_fields[i]) return json::assign(json::read_int<std::uint64_t>(src, "u64"), message.started_at_ms);
    }
    return json::assign(json::read_string(src), message.*text_fields[i]);
  });
  if (!read) return unexpected(read.error().to_error());
  return message;
}

}  // namespace

std::vector<std::uint8_t> AnnounceMessage::encode() const {
  return dump_sorted({{"t", t}, {"public_key", public_key}, {"signature", signature}});
}

std::vector<std::uint8_t> InitiateMessage::encode() const {
  // The order of these pairs has no effect on the bytes; the keys come out as ecdh, pake,
  // public_key, session_id, signature, started_at_ms, t.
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

Result<AnnounceMessage> AnnounceMessage::deserialize(std::span<const std::uint8_t> payload) {
  using M = AnnounceMessage;
  return read_message(payload, kAnnounceShape, std::array{&M::t, &M::public_key, &M::signature});
}

Result<InitiateMessage> InitiateMessage::deserialize(std::span<const std::uint8_t> payload) {
  using M = InitiateMessage;
  // The array type is spelled out because the null entry prevents deduction. It sits at index 3,
  // matching "started_at_ms" in the name list.
  return read_message(payload, kInitiateShape,
                      std::array<std::string M::*, 7>{&M::t, &M::public_key, &M::session_id, nullptr, &M::pake,
                                                      &M::ecdh, &M::signature});
}

Result<RespondMessage> RespondMessage::deserialize(std::span<const std::uint8_t> payload) {
  using M = RespondMessage;
  return read_message(payload, kRespondShape,
                      std::array{&M::t, &M::public_key, &M::pake, &M::ecdh, &M::signature});
}

Result<ConfirmMessage> ConfirmMessage::deserialize(std::span<const std::uint8_t> payload) {
  using M = ConfirmMessage;
  return read_message(payload, kConfirmShape, std::array{&M::t, &M::mac});
}

}  // namespace lm
