/*
 * Exercises reading, replacing, one-time creation and appending of private files on the real file
 * system. Writes are judged by content, mode and folder listing, so a forgotten temporary file
 * shows up as an extra name. Reads and appends are also pointed at planted FIFOs, folders, links,
 * huge files and files of another user, under a time limit because opening a FIFO can block. The
 * helpers contents and text_of go through read_private_file and share its refusals; file_text uses
 * a plain stream for files which that function would refuse.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/private_file.hpp"
#include "support/hostile_files.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Directory order is unspecified, so callers compare the result only with a list of one name.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A failed read, an absent file and one above 65536 bytes all give an empty vector, so this suits
// only comparisons with content that is not empty.
std::vector<std::uint8_t> contents(const fs::path& path) {
  auto read = read_private_file(path, 1 << 16);
  if (!read || read->found != PrivateFileRead::Found::Read) return {};
  return {read->bytes.data(), read->bytes.data() + read->bytes.size()};
}

// Read by the test itself, past any check.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const fs::path& path) {
  auto b = contents(path);
  return {b.begin(), b.end()};
}

TEST(PrivateFile, WritesWholeFilesOwnerOnlyAndLeavesNoTemporary) {
  test::TempDir dir;
  // A cleared umask makes the 0600 below the doing of the write itself.
  const mode_t old_mask = ::umask(0);
  auto path = dir / "secret.bin";
  ASSERT_TRUE(write_private_file(path, bytes("first, longer content")));
  // The second content is shorter than the first, so bytes left over from the old file would show
  // in the comparison.
  ASSERT_TRUE(write_private_file(path, bytes("second")));
  ::umask(old_mask);
  EXPECT_EQ(contents(path), bytes("second"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"secret.bin"});
}

TEST(PrivateFile, ReplacesByRenameSoAnOpenReaderKeepsTheOldContent) {
  test::TempDir dir;
  auto path = dir / "f";
  ASSERT_TRUE(write_private_file(path, bytes("old")));
  std::FILE* reader = std::fopen(path.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  // The reader opened the file before this write but reads after it. Truncating in place would let
  // it see new bytes, while a rename leaves its open file alone.
  ASSERT_TRUE(write_private_file(path, bytes("new")));
  char buf[8] = {};
  auto n = std::fread(buf, 1, sizeof buf, reader);
  std::fclose(reader);
  EXPECT_EQ(std::string(buf, n), "old");
  EXPECT_EQ(contents(path), bytes("new"));
}

TEST(PrivateFile, FailuresAreTheSystemsTextAndLeaveNothingBehind) {
  test::TempDir dir;
  auto missing = write_private_file(dir / "no/such/folder/f", bytes("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  fs::create_directory(dir / "target");
  // A file cannot be renamed over a folder, so this write fails at its last step, when the
  // temporary file already exists and has to be removed.
  auto onto_folder = write_private_file(dir / "target", bytes("x"));
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().message(), "Is a directory");
  auto names = names_in(dir.path());
  EXPECT_EQ(names, std::vector<std::string>{"target"}) << "the temporary file is removed";
}

TEST(PrivateFile, CreateOnceNeverReplaces) {
  test::TempDir dir;
  auto path = dir / "key";
  auto first = create_private_file_once(path, bytes("one"));
  ASSERT_TRUE(first);
  // The outer result tells whether the call worked, the inner bool whether it made the file.
  // Finding a file already there is therefore a success holding false.
  EXPECT_TRUE(*first);
  auto second = create_private_file_once(path, bytes("two"));
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(contents(path), bytes("one"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"key"});
}

using Found = PrivateFileRead::Found;

TEST(PrivateFileRead, TakesOnlyTheUsersOwnRegularFileWithinTheBound) {
  test::TempDir dir;
  const std::string valid = "sixteen bytes ok";
  const std::string ok_name = "ok";
  std::ofstream(dir / ok_name) << valid;
  std::ofstream(dir / "at-bound-plus-one") << valid << "!";
  ::chmod((dir / ok_name).c_str(), 0640);

  auto read = read_private_file(dir / ok_name, valid.size());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->found, Found::Read);
  EXPECT_EQ(std::string(read->bytes.data(), read->bytes.data() + read->bytes.size()), valid);
  // The mode is reported and not judged here: a file at 0640 reads fine, and KeyFileProtection is
  // the one that refuses such a key.
  EXPECT_EQ(read->mode, 0640u);

  struct Case {
    fs::path path;
    std::size_t bound;
    Found found;
  };
  // Absent and too large are outcomes of a successful read, not errors, and both leave bytes
  // empty. The second file has 17 bytes against a bound of 16.
  const Case found_cases[] = {
      {dir / "absent", 16, Found::Absent},
      {dir / "at-bound-plus-one", 16, Found::TooLarge},
      // Claims size 0 and holds more: the read stops one byte past the bound.
      {"/proc/self/maps", 16, Found::TooLarge},
  };
  for (const auto& c : found_cases) {
    SCOPED_TRACE(c.path.string());
    auto r = read_private_file(c.path, c.bound);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->found, c.found);
    EXPECT_TRUE(r->bytes.empty());
  }
  auto device = read_private_file("/dev/zero", 16);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message(), "/dev/zero nao e um arquivo comum");
}

TEST(PrivateFileRead, RefusesWhatIsNotTheUsersOwnRegularFileWithoutBlocking) {
  for (const auto& c : test::kHostileCases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir / "file";
    if (!test::plant(c.kind, path, "valid")) {
      // Planting may fail only for another user's file, which needs root; for the other kinds a
      // failure to plant fails the test.
      ASSERT_EQ(c.kind, test::Hostile::OtherUsersFile) << "could not be made";
      continue;  // needs root
    }
    test::FifoRelease release(path);
    auto r = test::returns_within(std::chrono::seconds(5), [&] { return read_private_file(path, 64); },
                                  [&] { release(); });
    // The outer value is empty if the read did not return in time; the read's own result lies
    // inside it.
    ASSERT_TRUE(r);
    switch (c.kind) {
      case test::Hostile::Fifo:
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error().message(), path.string() + " nao e um arquivo comum");
        break;
      case test::Hostile::Folder:
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error().message(), "Is a directory");
        break;
      // A link is refused without regard to its target, so even one to the user's own file fails.
      // The text is the system's for ELOOP, which open gives when told not to follow links.
      case test::Hostile::LinkToOwnFile:
      case test::Hostile::LinkToDevZero:
      case test::Hostile::DanglingLink:
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error().message(), "Too many levels of symbolic links");
        break;
      case test::Hostile::Huge:
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->found, Found::TooLarge);
        break;
      case test::Hostile::OtherUsersFile:
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error().message(), "o arquivo " + path.string() + " pertence a outro usuario");
        break;
    }
  }
}

TEST(PrivateFileAppend, AppendsToTheUsersOwnFileOnlyAndLeavesAnythingElseUntouched) {
  test::TempDir dir;
  const fs::path path = dir / "log";
  // The mask matters only for the first append, which creates the file; the second one finds it
  // and must keep what it holds.
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(append_private_file(path, bytes("one\n")));
  ::umask(old_mask);
  ASSERT_TRUE(append_private_file(path, bytes("two\n")));
  EXPECT_EQ(text_of(path), "one\ntwo\n");
  EXPECT_EQ(mode_of(path), 0600u);

  for (const auto& c : test::kHostileCases) {
    SCOPED_TRACE(c.name);
    test::TempDir here;
    const fs::path log = here / "log";
    if (!test::plant(c.kind, log, "valid")) {
      ASSERT_EQ(c.kind, test::Hostile::OtherUsersFile) << "could not be made";
      continue;  // needs root
    }
    test::FifoRelease release(log);
    auto r = test::returns_within(std::chrono::seconds(5), [&] { return append_private_file(log, bytes("line\n")); },
                                  [&] { release(); });
    ASSERT_TRUE(r);
    // A large log is still the user's own regular file.
    EXPECT_EQ(r->ok(), c.kind == test::Hostile::Huge);
    switch (c.kind) {
      case test::Hostile::LinkToOwnFile:
        EXPECT_EQ(file_text(here / "target-of-log"), "valid") << "the link's target is untouched";
        break;
      // An open that creates files would follow a dangling link and make its target, so the
      // missing target must stay missing.
      case test::Hostile::DanglingLink:
        EXPECT_FALSE(fs::exists(here / "nowhere")) << "nothing made at the target";
        break;
      // 300 MiB is 314572800 bytes, and the five bytes of the appended line bring it to 314572805.
      case test::Hostile::Huge: EXPECT_EQ(fs::file_size(log), (std::uintmax_t{300} << 20) + 5); break;
      case test::Hostile::OtherUsersFile: EXPECT_EQ(file_text(log), "valid"); break;
      default: break;
    }
  }
}

}  // namespace
}  // namespace lm::platform
