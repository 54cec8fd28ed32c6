/*
 * Checks how Paths finds the data and config folders and what it does to them on disk. An XDG
 * variable or HOME gives a parent to which the program's folder name is added, while paths handed
 * to the constructor are used unchanged. The plain getters create nothing but still check and
 * tighten a folder that exists; the ensure calls also create it. Environment and umask belong to
 * the whole process, so the tests put both back, through ScopedEnv or by hand.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and restores it after.
class ScopedEnv {
 public:
  // The old value is copied before the change because setenv may invalidate the pointer that
  // getenv returned. An empty string sets the variable to empty, while nullopt removes it.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  // Empty when the variable did not exist, which tells the destructor to remove it instead of
  // leaving it set to an empty value.
  std::optional<std::string> old_;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(Paths, FollowsTheXdgRuleForBothFolders) {
  struct Case {
    const char* variable;
    std::optional<std::string> value;
    std::string expected;  // relative to HOME unless absolute
    bool data;
  };
  // Only an absolute value is taken. Relative, empty and unset ones fall back to the default under
  // HOME, so relative/data yields /home/someone/.local/share/com.tessan.lumora.
  const Case cases[] = {
      {"XDG_DATA_HOME", "/srv/data", "/srv/data/com.tessan.lumora", true},
      {"XDG_DATA_HOME", "relative/data", ".local/share/com.tessan.lumora", true},
      {"XDG_DATA_HOME", "", ".local/share/com.tessan.lumora", true},
      {"XDG_DATA_HOME", std::nullopt, ".local/share/com.tessan.lumora", true},
      {"XDG_CONFIG_HOME", "/srv/config", "/srv/config/com.tessan.lumora", false},
      {"XDG_CONFIG_HOME", "relative", ".config/com.tessan.lumora", false},
      {"XDG_CONFIG_HOME", std::nullopt, ".config/com.tessan.lumora", false},
  };
  ScopedEnv home("HOME", "/home/someone");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value.value_or("<unset>"));
    ScopedEnv env(c.variable, c.value);
    Paths paths;
    auto dir = c.data ? paths.data_dir() : paths.config_dir();
    ASSERT_TRUE(dir) << dir.error().message();
    fs::path expected = c.expected.front() == '/' ? fs::path(c.expected) : fs::path("/home/someone") / c.expected;
    EXPECT_EQ(*dir, expected);
  }
}

TEST(Paths, ResolvingCreatesNothingAndEnsuringCreatesPrivateFolders) {
  test::TempDir root;
  ScopedEnv data("XDG_DATA_HOME", (root / "deep/data").string());
  ScopedEnv config("XDG_CONFIG_HOME", (root / "deep/config").string());
  // With the mask cleared, a new folder gets exactly the mode that was asked for, so the 0700
  // checked below cannot be the work of a strict umask.
  const mode_t old_mask = ::umask(0);
  Paths paths;
  ASSERT_TRUE(paths.data_dir());
  EXPECT_FALSE(fs::exists(root / "deep"));
  auto made = paths.ensure_data_dir();
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, root / "deep/data/com.tessan.lumora");
  EXPECT_EQ(mode_of(*made), 0700u);
  EXPECT_EQ(mode_of(root / "deep/data"), 0700u);
  // The missing parents were made by the same call and must be as private as the last folder.
  EXPECT_EQ(mode_of(root / "deep"), 0700u);
  ASSERT_TRUE(paths.ensure_data_dir()) << "an existing folder is no failure";
  ASSERT_TRUE(paths.ensure_config_dir());
  EXPECT_EQ(mode_of(root / "deep/config/com.tessan.lumora"), 0700u);
  ::umask(old_mask);
}

TEST(Paths, OverridesAreTheFoldersThemselves) {
  Paths paths("/x/data", "/x/config");
  EXPECT_EQ(*paths.data_dir(), fs::path("/x/data"));
  EXPECT_EQ(*paths.config_dir(), fs::path("/x/config"));
}

TEST(Paths, AFileInTheWayIsTheSystemsError) {
  test::TempDir root;
  { std::FILE* f = std::fopen((root / "file").c_str(), "w"); std::fclose(f); }
  // The parent is a regular file, so creating a folder below it fails with the system's own text.
  auto made = create_private_dir(root / "file/sub");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "Not a directory");
}

// Who owns what sits where a folder of the program belongs.
enum class Layout { OwnFolder, OtherUsersFolder, OwnLinkToOwnFolder, OwnLinkToOtherUsersFolder, OtherUsersLink };

TEST(Paths, AnExistingFolderIsTightenedWhenTheUsersAndRefusedWhenAnotherUsers) {
  struct Case {
    const char* name;
    Layout layout;
    bool refused;
  };
  const Case cases[] = {
      {"the user's folder at 0777", Layout::OwnFolder, false},
      {"another user's folder", Layout::OtherUsersFolder, true},
      {"the user's link to the user's folder", Layout::OwnLinkToOwnFolder, false},
      {"the user's link to another user's folder", Layout::OwnLinkToOtherUsersFolder, true},
      {"another user's link to the user's folder", Layout::OtherUsersLink, true},
  };
  const bool root = ::geteuid() == 0;
  const uid_t other = 65534;
  for (const auto& c : cases) {
    for (bool data : {true, false}) {
      for (bool ensure : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (data ? ", data" : ", config") + (ensure ? ", ensured" : ", resolved"));
        const bool gives_away = c.layout != Layout::OwnFolder && c.layout != Layout::OwnLinkToOwnFolder;
        if (gives_away && !root) continue;  // only root can give a folder away
        test::TempDir root_dir;
        const fs::path place = root_dir / "com.tessan.lumora";
        // For the link layouts the real folder lies elsewhere and the expected place holds only a
        // link to it.
        const fs::path folder = c.layout == Layout::OwnFolder || c.layout == Layout::OtherUsersFolder
                                    ? place
                                    : root_dir / "elsewhere";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // mkdir cuts its mode by the umask, 0777 becoming 0755 under 022, while chmod sets the
        // bits as given.
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        if (folder != place) {
          ASSERT_EQ(::symlink(folder.c_str(), place.c_str()), 0);
        }
        if (c.layout == Layout::OtherUsersFolder || c.layout == Layout::OwnLinkToOtherUsersFolder) {
          ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
        }
        if (c.layout == Layout::OtherUsersLink) {
          // lchown changes the owner of the link itself; chown would follow it and give away the
          // folder, which is a different case.
          ASSERT_EQ(::lchown(place.c_str(), other, other), 0);
        }

        Paths paths(data ? place : root_dir / "unused", data ? root_dir / "unused" : place);
        auto dir = data ? (ensure ? paths.ensure_data_dir() : paths.data_dir())
                        : (ensure ? paths.ensure_config_dir() : paths.config_dir());
        if (c.refused) {
          ASSERT_FALSE(dir);
          // The message names the place that was asked for, even when the foreign folder lies
          // behind a link.
          EXPECT_EQ(dir.error().message(), "a pasta " + place.string() + " pertence a outro usuario");
          EXPECT_EQ(mode_of(folder), 0777u) << "another user's folder is not changed";
        } else {
          ASSERT_TRUE(dir) << dir.error().message();
          // The result is the link's path, not its target, yet the target is what goes from 0777
          // to 0700, also when the folder is only resolved.
          EXPECT_EQ(*dir, place);
          EXPECT_EQ(mode_of(folder), 0700u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lm::platform
