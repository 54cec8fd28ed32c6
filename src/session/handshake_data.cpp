/*
 * Builds the exact bytes one side signs and the other rebuilds to verify; a change in field order
 * or width on one side alone makes verification fail.
 */
#include "session/handshake_data.hpp"

#include <string_view>

#include "core/little_endian.hpp"

namespace lm {
namespace {

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

Bytes announce_data(const PublicKey& host_key) {
  Bytes out;
  // The label opens only this string; the other two open with the session id.
  append(out, as_bytes("lm-kestro/anuncio/"));
  append(out, host_key);
  return out;
}

Bytes initiate_data(const SessionId& session_id, std::uint64_t started_at_ms, ByteView pake, ByteView ecdh) {
  Bytes out(session_id.begin(), session_id.end());
  append_le(out, started_at_ms);
  append(out, pake);
  append(out, ecdh);
  return out;
}

Bytes respond_data(const SessionId& session_id, ByteView pake, ByteView ecdh) {
  Bytes out(session_id.begin(), session_id.end());
  append(out, pake);
  append(out, ecdh);
  return out;
}

}  // namespace lm
