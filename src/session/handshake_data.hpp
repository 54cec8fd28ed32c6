#pragma once
// The byte strings the handshake signs. They carry no labels or lengths.

#include <cstdint>

#include "crypto/bytes.hpp"
#include "crypto/identity.hpp"
#include "crypto/pake.hpp"

namespace lm {

// "lm-kestro/anuncio/" || host key
Bytes announce_data(const PublicKey& host_key);
// session_id || started_at_ms (LE) || controller pake || controller X25519 key
Bytes initiate_data(const SessionId& session_id, std::uint64_t started_at_ms, ByteView pake, ByteView ecdh);
// session_id || host pake || host X25519 key
Bytes respond_data(const SessionId& session_id, ByteView pake, ByteView ecdh);

}  // namespace lm
