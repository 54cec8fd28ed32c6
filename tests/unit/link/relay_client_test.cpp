/*
 * Checks the text shown for each relay status and the rule that a relay key is validated before a
 * connection is tried.
 */
#include <gtest/gtest.h>

#include "link/relay_client.hpp"
#include "support/refusal_texts.hpp"
#include "support/run.hpp"

namespace lm {
namespace {

TEST(InternetStatusMessage, TextPerStatus) {
  for (auto [status, text] : test::kRefusalTexts) EXPECT_EQ(internet_status_message(status), text) << status;
}

TEST(ConnectRelay, KeyIsCheckedBeforeAnyConnection) {
  const std::string invalid = "Chave do kestro invalida";
  // Lengths are tested on both sides of each limit: 31 and 257 fail, 32 and 256 pass. The last
  // three keys have an allowed length (45, 32 and 33 bytes), so their content is what gets them
  // refused: a line break, a space and non-ASCII bytes.
  const struct {
    std::optional<SecretText> key;
    const char* error;  // nullptr: passes the check
  } cases[] = {
      {std::nullopt, "Configure a chave do kestro Internet."},
      {SecretText(std::string(31, 'k')), invalid.c_str()},
      {SecretText(std::string(32, 'k')), nullptr},
      {SecretText(std::string(256, 'k')), nullptr},
      {SecretText(std::string(257, 'k')), invalid.c_str()},
      {SecretText(std::string(30, 'k') + "\r\nx-injected: 1"), invalid.c_str()},
      {SecretText(std::string(31, 'k') + " "), invalid.c_str()},
      {SecretText(std::string(31, 'k') + "\xC3\xA9"), invalid.c_str()},
  };
  for (const auto& c : cases) {
    auto checked = check_relay_key(c.key);
    EXPECT_EQ(checked.ok(), c.error == nullptr);
    // Only refused keys go on to connect_relay, as an accepted one would start a real connection
    // attempt.
    if (c.error) {
      EXPECT_EQ(checked.error().message(), c.error);
      // The Internet branch stops there, without touching the network.
      auto connected = test::run(connect_relay("wss://relay.invalid/internet", "kestro-v1-1", c.key, RelayRole::host));
      ASSERT_FALSE(connected.ok());
      EXPECT_EQ(connected.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace lm
