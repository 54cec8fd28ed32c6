/*
 * Plants things other than the user's own regular file where the internet key and the hand-off
 * record are kept, then runs the loading calls under a time limit and checks the answer, the error
 * text and what is left on disk. Rounds share one fake protection but get a fresh data folder and
 * application, and the fake's call count shows whether planted content ever reached it. A second
 * test gives the whole data folder to another user and expects saving and loading to fail with the
 * same text.
 */
#include <chrono>
#include <optional>

#include "app/commands.hpp"
#include "app/internet_key.hpp"
#include "app/protected_files.hpp"
#include "support/hostile_files.hpp"
#include "support/watchdog.hpp"
#include "unit/app/storage_fixture.hpp"

namespace lm::app::test {
namespace {

using lm::test::Hostile;

// What start-up meets in place of each protected file: the same answer for
// both files; only a record too large to be one is deleted.
TEST_F(StorageTest, ProtectedFilesThatAreNotTheUsersOwnRegularFilesAreRefusedWithoutBlocking) {
  // A text is the exact error message expected; nullopt means that the call must succeed and
  // report no value.
  auto expected_error = [](Hostile kind, const fs::path& path) -> std::optional<std::string> {
    switch (kind) {
      case Hostile::Fifo: return path.string() + " nao e um arquivo comum";
      case Hostile::LinkToOwnFile:
      case Hostile::LinkToDevZero: return "Too many levels of symbolic links";
      case Hostile::DanglingLink: return std::nullopt;  // its metadata cannot be read: absent
      case Hostile::Folder: return "Is a directory";
      case Hostile::Huge: return platform::kProtectionFailed;
      case Hostile::OtherUsersFile: return "o arquivo " + path.string() + " pertence a outro usuario";
    }
    return std::nullopt;
  };
  for (bool key_file : {true, false}) {
    for (const auto& c : lm::test::kHostileCases) {
      SCOPED_TRACE(std::string(key_file ? "internet key: " : "hand-off: ") + c.name);
      fs::remove_all(root / "data");
      fs::create_directories(data_dir());
      const fs::path path = data_dir() / (key_file ? kInternetKeyFile : kHostResumeFile);
      HostResume record;
      record.id = "123 456 789";
      record.code = "ab-cd-ef";
      const std::string plain = key_file ? std::string(40, 'k') : record.serialize();
      // What plant receives is a validly protected record, so a refusal comes from the kind of
      // file and not from its contents.
      auto blob = fake->protect(bytes(plain));
      ASSERT_TRUE(blob);
      if (!lm::test::plant(c.kind, path, std::string(blob->begin(), blob->end()))) {
        ASSERT_EQ(c.kind, Hostile::OtherUsersFile) << "could not be made";
        continue;  // needs root
      }
      auto app = app_with_fake();
      // Counted after the protect call above, which the fake records too, so later growth can only
      // come from loading.
      const auto calls_before = fake->calls().size();
      lm::test::FifoRelease release(path);
      const auto limit = std::chrono::seconds(5);
      // Empty when the call did not return in time; otherwise it holds the call's error, or
      // whether a value was found. The two loaders return different types and can so share the
      // checks below.
      auto answer = [&]() -> std::optional<Result<bool>> {
        if (key_file) {
          auto loaded = lm::test::returns_within(limit, [&] { return load_internet_key(*app); }, [&] { release(); });
          if (!loaded) return std::nullopt;
          if (!*loaded) return Result<bool>(unexpected(loaded->error()));
          return Result<bool>((*loaded)->has_value());
        }
        auto taken = lm::test::returns_within(limit, [&] { return take_host_resume(*app, path); }, [&] { release(); });
        if (!taken) return std::nullopt;
        if (!*taken) return Result<bool>(unexpected(taken->error()));
        return Result<bool>((*taken)->has_value());
      }();
      ASSERT_TRUE(answer);
      const auto error = expected_error(c.kind, path);
      if (error) {
        ASSERT_FALSE(*answer);
        EXPECT_EQ(answer->error().message(), *error);
      } else {
        ASSERT_TRUE(*answer) << answer->error().message();
        EXPECT_FALSE(**answer) << "taken as absent";
      }
      EXPECT_EQ(fake->calls().size(), calls_before) << "nothing was unprotected";
      const bool deleted = !key_file && c.kind == Hostile::Huge;
      // symlink_status looks at the link itself, so a dangling link left in place counts as
      // present; fs::exists would follow it and report it missing.
      EXPECT_EQ(fs::symlink_status(path).type() == fs::file_type::not_found, deleted);
    }
  }
}

TEST_F(StorageTest, ADataFolderOfAnotherUserIsAStorageFailure) {
  if (!lm::test::can_give_files_away()) GTEST_SKIP() << "only root can give a folder away";
  auto app = app_with_fake();
  fs::create_directories(data_dir());
  ASSERT_EQ(::chown(data_dir().c_str(), lm::test::kOtherUid, lm::test::kOtherUid), 0);
  const std::string refused = "a pasta " + data_dir().string() + " pertence a outro usuario";

  auto saved = save_internet_key(*app, SecretText(std::string(40, 'k')));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), refused);
  EXPECT_FALSE(fs::exists(data_dir() / kInternetKeyFile));
  // The refused save must leave the key out of memory as well as off the disk.
  EXPECT_FALSE(show_internet_key(*app)->has_value());
  EXPECT_TRUE(fake->calls().empty()) << "nothing was protected";

  auto loaded = load_internet_key(*app);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), refused);
}

}  // namespace
}  // namespace lm::app::test
