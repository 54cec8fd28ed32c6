/*
 * Checks that KeyFileProtection seals bytes with a key kept in a file in the config folder, opens
 * them again, and answers damaged input or an unfit key file with the text kProtectionFailed.
 * Fixture tests each get their own temporary root, and objects built on the same folders share the
 * key through that file. The first protect creates the key, so a test protects once before it
 * alters the key file. The last test checks the fake's call log and its refusal switches.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/data_protection.hpp"
#include "platform/fake/fake_data_protection.hpp"
#include "platform/private_file.hpp"
#include "support/hostile_files.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string text(const SecretBuffer& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Gives 0 when stat fails, so a missing path fails a comparison with 0600 or 0700. Links are
// followed to their target.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class KeyFileProtectionTest : public testing::Test {
 protected:
  fs::path config_dir() const { return root / "config/com.tessan.lumora"; }
  fs::path key_file() const { return config_dir() / kProtectionKeyFile; }
  KeyFileProtection protection() const { return KeyFileProtection(Paths(root / "data", config_dir())); }

  test::TempDir root;
};

TEST_F(KeyFileProtectionTest, RoundTripsAndCreatesTheKeyOnlyWhenProtecting) {
  auto p = protection();
  // These 46 bytes begin with LMP1 and exceed the 44 a blob needs at least, so neither prefix nor
  // length gives a reason to refuse; the absent key does.
  auto before = p.unprotect(bytes("LMP1 anything at all, long enough to be a blob"));
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message(), kProtectionFailed);
  EXPECT_FALSE(fs::exists(root / "config")) << "unprotecting creates no key";

  for (const std::string& plain : {std::string(), std::string("k"), std::string(5000, 'x')}) {
    auto blob = p.protect(bytes(plain));
    ASSERT_TRUE(blob);
    // A blob is a 28-byte header, a 16-byte tag and as many bytes as the plaintext: empty input
    // gives 44 bytes, one byte gives 45, 5000 give 5044.
    ASSERT_EQ(blob->size(), 4 + 24 + 16 + plain.size());
    EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "LMP1");
    auto back = p.unprotect(*blob);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(text(*back), plain);
  }
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(config_dir()), 0700u);
  EXPECT_EQ(fs::file_size(key_file()), 32u);
}

TEST_F(KeyFileProtectionTest, EachBlobHasItsOwnNonce) {
  auto p = protection();
  auto a = p.protect(bytes("same"));
  auto b = p.protect(bytes("same"));
  ASSERT_TRUE(a && b);
  // Object, key and plaintext are the same for both calls, so the blobs would be equal byte for
  // byte if a nonce were used twice.
  EXPECT_NE(*a, *b);
}

TEST_F(KeyFileProtectionTest, EveryDamageGivesTheOneText) {
  auto p = protection();
  auto blob = p.protect(bytes("the relay access key"));
  ASSERT_TRUE(blob);
  std::vector<std::vector<std::uint8_t>> damaged;
  damaged.push_back({});
  damaged.push_back(std::vector<std::uint8_t>(blob->begin(), blob->begin() + 43));  // shorter than header + tag
  // One bit is flipped on each side of the layout's borders: 0 and 3 are the ends of LMP1, 4 and
  // 27 the ends of the rest of the header, 28 the first byte after it, and the last byte closes
  // the blob.
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{27}, std::size_t{28},
                         blob->size() - 1}) {
    auto copy = *blob;
    copy[at] ^= 0x01;
    damaged.push_back(copy);
  }
  auto extended = *blob;
  extended.push_back(0);
  damaged.push_back(extended);
  for (const auto& d : damaged) {
    auto r = p.unprotect(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kProtectionFailed);
  }
}

TEST_F(KeyFileProtectionTest, AnotherUsersKeyCannotUnprotect) {
  auto blob = protection().protect(bytes("secret"));
  ASSERT_TRUE(blob);
  test::TempDir other_home;
  KeyFileProtection other(Paths(other_home / "data", other_home / "config"));
  // Without this call the other folder would hold no key, and the refusal would show a missing key
  // instead of a wrong one.
  ASSERT_TRUE(other.protect(bytes("their own")));  // the other user has a key of their own
  auto r = other.unprotect(*blob);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kProtectionFailed);
}

TEST_F(KeyFileProtectionTest, AKeyFileOthersMayReadOrOfTheWrongSizeIsRefused) {
  auto p = protection();
  auto blob = p.protect(bytes("secret"));
  ASSERT_TRUE(blob);

  ::chmod(key_file().c_str(), 0640);
  auto exposed = p.unprotect(*blob);
  ASSERT_FALSE(exposed);
  EXPECT_EQ(exposed.error().message(), kProtectionFailed);
  auto protect_exposed = p.protect(bytes("x"));
  ASSERT_FALSE(protect_exposed) << "an exposed key is not used, nor silently replaced";
  ::chmod(key_file().c_str(), 0600);
  // The old blob opens once the mode is back, so the refused protect above left the key bytes as
  // they were.
  EXPECT_TRUE(p.unprotect(*blob));

  auto key = read_private_file(key_file(), 64);
  ASSERT_TRUE(key && key->found == PrivateFileRead::Found::Read);
  // The first 32 of these 33 bytes are still the right key, so a reader that took only a prefix
  // would wrongly succeed.
  std::vector<std::uint8_t> longer(key->bytes.data(), key->bytes.data() + key->bytes.size());
  longer.push_back(0);
  ASSERT_TRUE(write_private_file(key_file(), longer));
  EXPECT_FALSE(p.unprotect(*blob));
  EXPECT_FALSE(p.protect(bytes("x")));
}

TEST_F(KeyFileProtectionTest, AKeyFileThatIsNotARegularFileOfTheUsersIsRefusedWithoutBlocking) {
  auto blob = protection().protect(bytes("secret"));
  ASSERT_TRUE(blob);
  auto key = read_private_file(key_file(), 32);
  ASSERT_TRUE(key && key->found == PrivateFileRead::Found::Read);
  // The right key is planted in the hostile cases, so a refusal must come from the kind or owner
  // of the file and not from its content.
  const std::string valid_key(key->bytes.data(), key->bytes.data() + key->bytes.size());
  for (const auto& c : test::kHostileCases) {
    SCOPED_TRACE(c.name);
    fs::remove(key_file());
    if (!test::plant(c.kind, key_file(), valid_key)) {
      ASSERT_EQ(c.kind, test::Hostile::OtherUsersFile) << "could not be made";
      continue;  // needs root
    }
    test::FifoRelease release(key_file());
    auto unprotected = test::returns_within(std::chrono::seconds(5), [&] { return protection().unprotect(*blob); },
                                            [&] { release(); });
    // Two layers are checked: the outer value says that the call came back in time, the inner one
    // is the call's own result.
    ASSERT_TRUE(unprotected);
    ASSERT_FALSE(*unprotected);
    EXPECT_EQ(unprotected->error().message(), kProtectionFailed);
    auto protected_again = test::returns_within(
        std::chrono::seconds(5), [&] { return protection().protect(bytes("x")); }, [&] { release(); });
    ASSERT_TRUE(protected_again);
    ASSERT_FALSE(*protected_again) << "the key file is not replaced either";
    EXPECT_EQ(protected_again->error().message(), kProtectionFailed);
    fs::remove_all(key_file());
    fs::remove(config_dir() / ("target-of-" + std::string(kProtectionKeyFile)));
  }
}

TEST(FakeDataProtection, RecordsAndRefusesOnRequest) {
  FakeDataProtection fake;
  auto blob = fake.protect(bytes("abc"));
  ASSERT_TRUE(blob);
  EXPECT_EQ(text(*fake.unprotect(*blob)), "abc");
  fake.refuse_unprotect(true);
  EXPECT_EQ(fake.unprotect(*blob).error().message(), kProtectionFailed);
  fake.refuse_protect(true);
  EXPECT_EQ(fake.protect(bytes("abc")).error().message(), kProtectionFailed);
  // Refused calls are logged too: protect, unprotect, refused unprotect and refused protect make
  // four.
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].protect);
  EXPECT_EQ(calls[0].input, bytes("abc"));
  EXPECT_FALSE(calls[1].protect);
  EXPECT_EQ(calls[1].input, *blob);
}

}  // namespace
}  // namespace lm::platform
