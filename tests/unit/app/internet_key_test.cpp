/*
 * Exercises saving, showing and loading of the internet key. Saving trims the typed text, checks
 * its form, protects it, writes the file and only then updates the state in memory, which is what
 * showing reads; loading reads the file and unprotects it. The tests use this order to see how far
 * a failed save got: the fake's call list tells whether protection was asked for, and showing
 * tells what the running application still holds.
 */
#include <fstream>

#include "app/commands.hpp"
#include "app/internet_key.hpp"
#include "app/protected_files.hpp"
#include "platform/private_file.hpp"
#include "unit/app/storage_fixture.hpp"

namespace lm::app::test {
namespace {

// The shortest length accepted: the cases below take 32 and 128 characters and refuse 31 and 129.
const std::string kKey32(32, 'a');

TEST_F(StorageTest, KeysOfTheRightFormAreSavedTrimmedAndShown) {
  struct Case {
    std::string typed;
    std::string saved;
  };
  const Case cases[] = {
      {kKey32, kKey32},
      {std::string(128, 'Z'), std::string(128, 'Z')},
      {"  " + kKey32 + "\n", kKey32},
      {"\t\r\n" + kKey32 + "\xE2\x80\x83\xC2\xA0", kKey32},  // Unicode spaces at the ends
      {"0123456789-_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
       "0123456789-_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
  };
  auto app = app_with_fake();
  auto none = show_internet_key(*app);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto saved = save_internet_key(*app, SecretText(c.typed));
    ASSERT_TRUE(saved) << saved.error().message();
    auto shown = show_internet_key(*app);
    ASSERT_TRUE(shown && shown->has_value());
    EXPECT_EQ(**shown, c.saved);
    EXPECT_EQ(fake->calls().back().input, bytes(c.saved)) << "the file holds the trimmed key alone";
  }
}

TEST_F(StorageTest, KeysOfTheWrongFormAreRefusedAndChangeNothing) {
  // Length counts after trimming: 31 letters between two spaces are 33 characters typed, yet
  // refused. A space inside is not trimmed, so the 41-character case fails on its form. The last
  // case gives the length of "\0" explicitly, because a plain literal would end at that byte.
  const std::string cases[] = {
      "",
      "   ",
      std::string(31, 'a'),
      std::string(129, 'a'),
      " " + std::string(31, 'a') + " ",
      std::string(20, 'a') + " " + std::string(20, 'a'),
      kKey32 + "+",
      kKey32 + "/",
      kKey32 + "=",
      kKey32 + ".",
      kKey32 + "\xC3\xA9",  // a non-ASCII letter
      std::string(16, 'a') + std::string("\0", 1) + std::string(16, 'a'),
  };
  auto app = app_with_fake();
  ASSERT_TRUE(save_internet_key(*app, SecretText(kKey32)));
  // Taken after the valid save, which itself goes through the fake.
  auto calls_before = fake->calls().size();
  for (const auto& typed : cases) {
    SCOPED_TRACE(typed);
    auto r = save_internet_key(*app, SecretText(typed));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Informe a chave de ativacao do kestro Internet.");
    EXPECT_EQ(**show_internet_key(*app), kKey32);
  }
  EXPECT_EQ(fake->calls().size(), calls_before) << "nothing was protected or written";
}

TEST_F(StorageTest, SavedKeyComesBackAtStartWithPrivateFileAndFolder) {
  auto app = app_with_real_protection(config_dir());
  auto nothing = load_internet_key(*app);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
  EXPECT_FALSE(fs::exists(root / "data")) << "loading creates no folder";

  // With a zero umask the system removes no permission bits, so the 0700 and 0600 below cannot be
  // owed to the environment of the test. The mask belongs to the whole process and is put back
  // before an assertion can leave the test.
  const mode_t old_mask = ::umask(0);
  auto saved = save_internet_key(*app, SecretText(" " + kKey32 + " "));
  ::umask(old_mask);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  EXPECT_EQ(mode_of(data_dir() / kInternetKeyFile), 0600u);
  auto read = platform::read_private_file(data_dir() / kInternetKeyFile, kProtectedFileLimit);
  ASSERT_TRUE(read && read->found == platform::PrivateFileRead::Found::Read);
  const std::string file(read->bytes.data(), read->bytes.data() + read->bytes.size());
  EXPECT_EQ(file.substr(0, 4), "LMP1");
  EXPECT_EQ(file.find(kKey32), std::string::npos) << "the key is not in the file in clear";

  // A second application over the same folders starts with none of the first one's state, so the
  // key can only come from the file.
  auto restarted = app_with_real_protection(config_dir());
  auto loaded = load_internet_key(*restarted);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->value_or(SecretText()), kKey32);
}

TEST_F(StorageTest, ACopiedDataFolderDoesNotGiveAnotherUserTheKey) {
  auto app = app_with_real_protection(config_dir());
  ASSERT_TRUE(save_internet_key(*app, SecretText(kKey32)));
  // The data folder is the same but the configuration folder differs: the file is found, yet what
  // is needed to unprotect it is not.
  auto other_user = app_with_real_protection(root / "other-user-config");
  auto loaded = load_internet_key(*other_user);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "Windows nao conseguiu proteger/restaurar a sessao de atualizacao");
  EXPECT_FALSE(fs::exists(root / "other-user-config")) << "no key is made for a mere unprotect";
}

TEST_F(StorageTest, LoadedBytesThatAreNotUtf8AreRefused) {
  auto app = app_with_fake();
  fs::create_directories(data_dir());
  // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it. The bytes are properly
  // protected, so it is the text check after unprotecting that refuses them.
  auto blob = fake->protect(bytes("key\xC3("));
  ASSERT_TRUE(platform::write_private_file(data_dir() / kInternetKeyFile, *blob));
  auto loaded = load_internet_key(*app);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "Chave Internet invalida");

  // Taken as it stands: neither trimmed nor checked for its form.
  blob = fake->protect(bytes(" short "));
  ASSERT_TRUE(platform::write_private_file(data_dir() / kInternetKeyFile, *blob));
  EXPECT_EQ(load_internet_key(*app)->value_or(SecretText()), " short ");
}

TEST_F(StorageTest, SaveFailuresKeepTheEarlierKey) {
  auto app = app_with_fake();
  ASSERT_TRUE(save_internet_key(*app, SecretText(kKey32)));
  const std::string other(40, 'b');

  fake->refuse_protect(true);
  auto refused = save_internet_key(*app, SecretText(other));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), platform::kProtectionFailed);
  // Protection works again from here, so the next failure comes from the write alone.
  fake->refuse_protect(false);

  fs::remove(data_dir() / kInternetKeyFile);
  fs::create_directory(data_dir() / kInternetKeyFile);  // a folder where the file should go
  auto unwritable = save_internet_key(*app, SecretText(other));
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().message(), "Is a directory");
  // The key file is gone by now, so this answer comes from memory, which a failed write must leave
  // as it was.
  EXPECT_EQ(**show_internet_key(*app), kKey32);
}

TEST_F(StorageTest, APoisonedLockAnswersItsTextAfterTheFileIsWritten) {
  auto app = app_with_fake();
  // The save meets the poisoned lock only after writing, so the caller gets an error although the
  // new key is already on disk.
  poison(app->state());
  const std::string key(50, 'c');
  auto saved = save_internet_key(*app, SecretText(key));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "poisoned lock: another task failed inside");
  // Loading succeeds while the lock is poisoned, so it must not come to depend on that lock.
  EXPECT_EQ(load_internet_key(*app)->value_or(SecretText()), key) << "loaded at the next start";
  auto shown = show_internet_key(*app);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace lm::app::test
