/*
 * Signs data with a test release kit and checks what verify_minisign, parse_minisign_public_key
 * and signed_version make of it. Signatures and public keys travel as base64 text wrapped around
 * whole minisign files, so the helpers here unwrap a file, let a test alter one part, and wrap it
 * again. One key pair serves all signature tests of the suite, while a second kit supplies a
 * foreign key where a test needs one.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "support/release_kit.hpp"
#include "update/minisign.hpp"

namespace lm::update {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string b64(const std::string& text) {
  // The length from libsodium includes a terminating zero byte, which the pop_back below removes.
  // Three bytes of text give 4 characters plus that zero, so 5 shrinks to 4.
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string unb64(const std::string& text) {
  // Decoded data is never longer than its base64 text, so a buffer of the text's size is enough.
  // The resize then trims it to the real length: 8 characters yield at most 6 bytes.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kit_ = new test::ReleaseKit(); }
  static void TearDownTestSuite() { delete kit_; }
  static test::ReleaseKit* kit_;
  // Dereferences the parse result unchecked, so it relies on the kit giving a valid key. It
  // returns a copy, which a test may alter without touching the others.
  MinisignPublicKey key() const { return *parse_minisign_public_key(kit_->pubkey()); }
};
test::ReleaseKit* MinisignTest::kit_ = nullptr;

TEST_F(MinisignTest, VerifiesPrehashedAndLegacySignaturesAndAnswersTheTrustedComment) {
  const auto data = bytes("the package bytes");
  for (bool legacy : {false, true}) {
    auto comment = verify_minisign(key(), kit_->sign(data, "timestamp:1 version:0.5.0", legacy), data);
    ASSERT_TRUE(comment.ok()) << comment.error().message();
    EXPECT_EQ(*comment, "timestamp:1 version:0.5.0");
    EXPECT_EQ(signed_version(*comment), "0.5.0");
  }
}

TEST_F(MinisignTest, RefusesOtherDataAnotherKeyAndAChangedTrustedComment) {
  const auto data = bytes("the package bytes");
  const std::string sig = kit_->sign(data, "version:0.5.0");

  auto other_data = verify_minisign(key(), sig, bytes("other bytes"));
  ASSERT_FALSE(other_data.ok());
  EXPECT_EQ(other_data.error().message(), "the package signature does not verify with the update public key");

  test::ReleaseKit other;
  auto other_key = verify_minisign(*parse_minisign_public_key(other.pubkey()), sig, data);
  ASSERT_FALSE(other_key.ok());
  EXPECT_EQ(other_key.error().message(), "the package was signed with another key than the update public key");

  // Same key ID, different key: the signature itself fails.
  auto forged = key();
  forged.key = parse_minisign_public_key(other.pubkey())->key;
  EXPECT_FALSE(verify_minisign(forged, sig, data).ok());

  std::string file = unb64(sig);
  const auto at = file.find("version:0.5.0");
  // Both texts are 13 characters long, so the file keeps its layout. The signature over the data
  // is untouched and still holds; only the one covering the trusted comment can notice the raised
  // version number.
  file.replace(at, 13, "version:0.9.0");
  auto changed = verify_minisign(key(), b64(file), data);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message(), "the trusted comment of the package signature does not verify");
}

TEST_F(MinisignTest, RefusesMalformedFilesAndKeys) {
  const auto data = bytes("x");
  // The inputs fail at successive depths: text that is not base64, a file with its later lines
  // absent, and one with all four lines whose signatures are far too short.
  for (const std::string& sig : {std::string("not base64!"), b64("untrusted comment: x\n"), b64(""),
                                 b64("untrusted comment: x\nRWQ=\ntrusted comment: t\nAAAA\n")}) {
    EXPECT_FALSE(verify_minisign(key(), sig, data).ok()) << sig;
  }
  for (const std::string& pub : {std::string(""), std::string("%%%"), b64("untrusted comment: x\n"),
                                 b64("untrusted comment: x\nRWQ=\n")}) {
    EXPECT_FALSE(parse_minisign_public_key(pub).ok()) << pub;
  }
}

// The field may stand first or follow a tab or a space, and its value runs to the next separator
// or the end. A match inside a longer name, as in "myversion:", does not count, and a comment
// without the field gives an empty text.
TEST(SignedVersion, TakesTheVersionFieldOfTheTrustedComment) {
  EXPECT_EQ(signed_version("version:1.2.3"), "1.2.3");
  EXPECT_EQ(signed_version("timestamp:17\tfile:x.tar.gz\tversion:1.2.3-rc.1"), "1.2.3-rc.1");
  EXPECT_EQ(signed_version("timestamp:17 file:x"), "");
  EXPECT_EQ(signed_version("myversion:1.0.0"), "");
  EXPECT_EQ(signed_version(""), "");
}

}  // namespace
}  // namespace lm::update
