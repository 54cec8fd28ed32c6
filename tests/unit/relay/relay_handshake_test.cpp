/*
 * Runs handshake lines through parse_relay_handshake: the first token must be exactly lm-relay/1,
 * the second becomes the label, and further tokens are ignored.
 */
#include <gtest/gtest.h>

#include "relay/relay_handshake.hpp"

namespace lm {
namespace {

struct LineCase {
  std::string line;
  // Holds the expected label when ok is true and the whole error message otherwise. An unknown
  // protocol is quoted in it up to 64 characters, so 200 of them give 64 and an ellipsis.
  std::string label_or_error;
  bool ok;
};

TEST(RelayHandshakeParse, LabelOrRefusal) {
  const LineCase cases[] = {
      {"lm-relay/1 room", "room", true},
      {"lm-relay/1 room\r", "room", true},
      {"  lm-relay/1\troom extra tokens ", "room", true},
      {"lm-relay/1\xC2\xA0room", "room", true},           // no-break space is whitespace
      {"lm-relay/1 r\xFFm", "r\xEF\xBF\xBDm", true},       // invalid byte replaced
      {"lm-relay/1 a\xE2\x82", "a\xEF\xBF\xBD", true},     // truncated sequence: one replacement
      {"lm-relay/1", "id de sessao ausente no handshake", false},
      {"lm-relay/1 \r", "id de sessao ausente no handshake", false},
      {"", "protocolo de relay desconhecido: ", false},
      {"LM-RELAY/1 room", "protocolo de relay desconhecido: LM-RELAY/1", false},
      {"lm-relay/2 room", "protocolo de relay desconhecido: lm-relay/2", false},
      {std::string(200, 'x') + " room", "protocolo de relay desconhecido: " + std::string(64, 'x') + "\xE2\x80\xA6", false},
  };
  for (const auto& c : cases) {
    auto got = parse_relay_handshake(c.line);
    // A mismatch must stop here, since the next line picks value or error by c.ok.
    ASSERT_EQ(got.ok(), c.ok) << c.line;
    EXPECT_EQ(c.ok ? *got : got.error().message(), c.label_or_error) << c.line;
  }
}

}  // namespace
}  // namespace lm
