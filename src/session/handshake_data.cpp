#include "session/handshake_data.hpp"

#include <string_view>

namespace lm {
namespace {

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

Bytes announce_data(const PublicKey& host_key) {
  Bytes out;
  append(out, as_bytes("lm-kestro/anuncio/"));
  append(out, host_key);
  return out;
}

Bytes initiate_data(const SessionId& session_id, std::uint64_t started_at_ms, ByteView pake, ByteView ecdh) {
  Bytes out(session_id.begin(), session_id.end());
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(started_at_ms >> (8 * i)));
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
