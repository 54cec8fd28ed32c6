#pragma once
// The four handshake records, one per frame payload. The readers check only
// JSON syntax, keys and JSON types; tags, base64 and signatures are the
// driver's work. Byte fields keep their base64 text as read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace lm {

inline constexpr std::string_view kAnnounceTag = "anuncio";
inline constexpr std::string_view kInitiateTag = "iniciar";
inline constexpr std::string_view kRespondTag = "responder";
inline constexpr std::string_view kConfirmTag = "confirmar";

// Host to controller, first frame of the stream.
struct AnnounceMessage {
  std::string t{kAnnounceTag};
  std::string public_key;
  std::string signature;

  // Compact JSON, keys in byte order.
  std::vector<std::uint8_t> encode() const;
  static Result<AnnounceMessage> deserialize(std::span<const std::uint8_t> payload);
  friend bool operator==(const AnnounceMessage&, const AnnounceMessage&) = default;
};

// Controller to host.
struct InitiateMessage {
  std::string t{kInitiateTag};
  std::string public_key;
  std::string session_id;
  std::uint64_t started_at_ms = 0;
  std::string pake;
  std::string ecdh;
  std::string signature;

  std::vector<std::uint8_t> encode() const;
  static Result<InitiateMessage> deserialize(std::span<const std::uint8_t> payload);
  friend bool operator==(const InitiateMessage&, const InitiateMessage&) = default;
};

// Host to controller.
struct RespondMessage {
  std::string t{kRespondTag};
  std::string public_key;
  std::string pake;
  std::string ecdh;
  std::string signature;

  std::vector<std::uint8_t> encode() const;
  static Result<RespondMessage> deserialize(std::span<const std::uint8_t> payload);
  friend bool operator==(const RespondMessage&, const RespondMessage&) = default;
};

// Key confirmation, sent once by each side.
struct ConfirmMessage {
  std::string t{kConfirmTag};
  std::string mac;

  std::vector<std::uint8_t> encode() const;
  static Result<ConfirmMessage> deserialize(std::span<const std::uint8_t> payload);
  friend bool operator==(const ConfirmMessage&, const ConfirmMessage&) = default;
};

}  // namespace lm
