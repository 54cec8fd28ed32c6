/*
 * Pins the updater's built-in settings to exact values, then passes the key, the root certificate
 * and the whole configuration through the real parsers and builder, so a damaged constant fails
 * here and not at run time.
 */
#include <gtest/gtest.h>

#include "update/root_certificate.hpp"
#include "update/update_settings.hpp"
#include "update/updater.hpp"

namespace lm::update {
namespace {

TEST(Deployment, BuiltInValuesAreUsableAndReachNothingByDefault) {
  const auto s = default_updater_settings();
  ASSERT_EQ(s.config.endpoints.size(), 1u);
  EXPECT_TRUE(s.config.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(s.config.require_signed_version);
  EXPECT_EQ(s.running_version, "0.4.0");
  EXPECT_EQ(s.loopback_endpoint, "https://127.0.0.1:47800/latest.json");
  EXPECT_EQ(s.first_wait, std::chrono::seconds(8));
  EXPECT_EQ(s.pause, std::chrono::seconds(30));
  EXPECT_EQ(s.session_retest, std::chrono::seconds(5));
  EXPECT_EQ(s.request_timeout, std::chrono::seconds(120));
  EXPECT_EQ(s.download_stall, std::chrono::seconds(60));
  // The shift gives 256 * 1,048,576 = 268,435,456 bytes, that is 256 MiB.
  EXPECT_EQ(s.max_package, 256u << 20);
  // The length check catches a cut or extended key text even before the parser on the next line
  // judges its content.
  EXPECT_EQ(s.config.pubkey.size(), 152u);
  EXPECT_TRUE(parse_minisign_public_key(s.config.pubkey).ok());
  EXPECT_TRUE(RootCertificate::parse(s.root_pem).ok());
  EXPECT_TRUE(UpdaterBuilder(s.config, s.running_version).build().ok());
}

}  // namespace
}  // namespace lm::update
