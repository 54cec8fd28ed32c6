/*
 * Fixes the exact JSON text of a session status, the effect of publishing one through a watch
 * channel, and the form of the relay label. The page reads the rates as JSON numbers, so several
 * cases are about how doubles are written.
 */
#include "session/session_status.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "wire/json_writer.hpp"

namespace lm {
namespace {

TEST(SessionStatus, JsonKeepsKeyOrderAndWritesRates) {
  struct Case {
    SessionStatus status;
    const char* json;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Whole rates are written without a fraction (12, 0). NaN and the infinities have no JSON form
  // and become null.
  const Case cases[] = {
      {{}, R"({"message":"","connected":false,"fingerprint":"","fps":0,"mbps":0})"},
      {{"Conectado", true, "ABCD", 12, 3.840384},
       R"({"message":"Conectado","connected":true,"fingerprint":"ABCD","fps":12,"mbps":3.840384})"},
      {{"x", false, "", nan, 0.1}, R"({"message":"x","connected":false,"fingerprint":"","fps":null,"mbps":0.1})"},
      {{"a\"b\n", false, "", 1.5, -inf}, R"({"message":"a\"b\n","connected":false,"fingerprint":"","fps":1.5,"mbps":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_json(session_status_json(c.status)), c.json);
}

TEST(SessionStatus, JsonRatesAreShortestRoundTrip) {
  auto fps_text = [](double v) { return compact_json(session_status_json({.fps = v})["fps"]); };
  // Compared for exact equality after parsing back, so no digit that matters may be lost. 5e-324
  // is the smallest positive double.
  for (double v : {0.1, 1.0 / 3.0, 1e21, 5e-324, 123456.789}) {
    EXPECT_EQ(std::strtod(fps_text(v).c_str(), nullptr), v);
  }
  // The sum is not the double nearest to 0.3, and 17 digits are needed to tell the two apart.
  EXPECT_EQ(fps_text(0.1 + 0.2), "0.30000000000000004");
}

TEST(SessionStatus, PublishResetsRatesAndWorksWithoutReaders) {
  auto pair = make_watch(SessionStatus{"old", true, "f", 10, 20});
  auto tx = pair.first;
  publish_status(tx, "Conectando...", false, "");
  // The old rates of 10 and 20 must not survive under the new message.
  EXPECT_EQ(pair.second.get(), (SessionStatus{"Conectando...", false, "", 0, 0}));
  { auto drop = std::move(pair.second); }
  publish_status(tx, "x", true, "fp");
  EXPECT_EQ(tx.get().fingerprint, "fp");
}

TEST(RelayLabel, NineDigitsWithoutSeparators) {
  EXPECT_EQ(relay_session_label(123456789), "kestro-v1-123456789");
  EXPECT_EQ(relay_session_label(100000000), "kestro-v1-100000000");
  // The prefix has 10 characters and the number 9.
  EXPECT_EQ(relay_session_label(999999999).size(), 19u);
}

}  // namespace
}  // namespace lm
