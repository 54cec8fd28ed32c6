#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/private_file.hpp"
#include "support/temp_dir.hpp"

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateFile, WritesWholeFilesOwnerOnlyAndLeavesNoTemporary) {
  test::TempDir dir;
  const mode_t old_mask = ::umask(0);
  auto path = dir / "secret.bin";
  ASSERT_TRUE(write_private_file(path, bytes("first, longer content")));
  ASSERT_TRUE(write_private_file(path, bytes("second")));
  ::umask(old_mask);
  auto read = read_whole_file(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, bytes("second"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"secret.bin"});
}

TEST(PrivateFile, ReplacesByRenameSoAnOpenReaderKeepsTheOldContent) {
  test::TempDir dir;
  auto path = dir / "f";
  ASSERT_TRUE(write_private_file(path, bytes("old")));
  std::FILE* reader = std::fopen(path.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(write_private_file(path, bytes("new")));
  char buf[8] = {};
  auto n = std::fread(buf, 1, sizeof buf, reader);
  std::fclose(reader);
  EXPECT_EQ(std::string(buf, n), "old");
  EXPECT_EQ(*read_whole_file(path), bytes("new"));
}

TEST(PrivateFile, FailuresAreTheSystemsTextAndLeaveNothingBehind) {
  test::TempDir dir;
  auto missing = write_private_file(dir / "no/such/folder/f", bytes("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  fs::create_directory(dir / "target");
  auto onto_folder = write_private_file(dir / "target", bytes("x"));
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().message(), "Is a directory");
  auto names = names_in(dir.path());
  EXPECT_EQ(names, std::vector<std::string>{"target"}) << "the temporary file is removed";

  auto unread = read_whole_file(dir / "absent");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().message(), "No such file or directory");
}

TEST(PrivateFile, CreateOnceNeverReplaces) {
  test::TempDir dir;
  auto path = dir / "key";
  auto first = create_private_file_once(path, bytes("one"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto second = create_private_file_once(path, bytes("two"));
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(*read_whole_file(path), bytes("one"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"key"});
}

}  // namespace
}  // namespace lm::platform
