/*
 * Builds update packages in memory and checks which of them extract_executable accepts, and with
 * which message it turns down the rest. Ordinary packages come from the tar tool through tar_of,
 * while odd ones are written member by member through package_of. The accepted shape is narrow:
 * exactly one non-empty regular file that carries the expected name. Both builders use the same
 * program text, so a successful extraction can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>

#include "support/release_kit.hpp"
#include "support/temp_dir.hpp"
#include "update/package.hpp"

namespace lm::update {
namespace {

namespace fs = std::filesystem;

// Packs members from the stage folder, which must already exist. The -C option makes the stored
// names relative to that folder, so "lm_controller" is stored without any leading path. Each call
// overwrites p.tar.gz in dir.
std::vector<std::uint8_t> tar_of(const fs::path& dir, const std::string& members, const std::string& options = "") {
  test::shell("tar -czf '" + (dir / "p.tar.gz").string() + "' " + options + " -C '" + (dir / "stage").string() +
              "' " + members);
  auto text = test::read_text(dir / "p.tar.gz");
  return {text.begin(), text.end()};
}

// One member of a package written with libarchive, which keeps names and
// kinds that the tar tool would clean up or refuse to write.
struct Member {
  std::string path;
  // The defaults describe an ordinary program file, so a case names just what differs. Members are
  // filled by position: path, type, content, symbolic link target, hard link target.
  unsigned type = AE_IFREG;
  std::string content = "new program";
  std::string symlink;
  std::string hardlink;
};

std::vector<std::uint8_t> package_of(const std::vector<Member>& members) {
  // The writer is freed on every way out of the function, after the entries, which live only for
  // one pass of the loop.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive* a = writer.get();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // libarchive writes straight into this fixed block of 1 MiB and keeps the count in used. The
  // vector must not be resized while the archive is open, since that could move the memory.
  std::vector<std::uint8_t> out(1 << 20);
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
  for (const auto& m : members) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), m.path.c_str());
    archive_entry_set_filetype(entry.get(), m.type);
    archive_entry_set_perm(entry.get(), 0755);
    if (!m.symlink.empty()) archive_entry_set_symlink(entry.get(), m.symlink.c_str());
    if (!m.hardlink.empty()) archive_entry_set_hardlink(entry.get(), m.hardlink.c_str());
    // Links, folders and FIFOs carry no body in a tar archive. Their size has to be 0, or a reader
    // would take the following bytes for content.
    const bool has_data = m.type == AE_IFREG && m.hardlink.empty();
    archive_entry_set_size(entry.get(), has_data ? static_cast<la_int64_t>(m.content.size()) : 0);
    EXPECT_EQ(archive_write_header(a, entry.get()), ARCHIVE_OK) << m.path;
    if (has_data) archive_write_data(a, m.content.data(), m.content.size());
  }
  // Closing flushes the compressor and writes the end of the archive. The value of used is final
  // only afterwards, so the resize has to follow.
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
  out.resize(used);
  return out;
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "stage");
    // Same text as the default content of Member, 11 bytes long. The size limit test relies on it
    // being longer than 5.
    std::ofstream(dir_ / "stage" / "lm_controller") << "new program";
  }
  test::TempDir root_;
  const fs::path dir_ = root_.path();
};

TEST_F(PackageTest, TakesThePackageTheReleaseMakerBuilds) {
  auto exe = extract_executable(tar_of(dir_, "lm_controller"), "lm_controller", 1 << 20);
  ASSERT_TRUE(exe.ok()) << exe.error().message();
  EXPECT_EQ(std::string(exe->begin(), exe->end()), "new program");
}

TEST_F(PackageTest, TakesOnlyOneRegularFileNamedAsTheExecutable) {
  // The kind of an entry is judged before its name: a folder called "./" is reported as not a
  // regular file, although its name is wrong too.
  const std::string refused_kind = "the update package holds something other than a regular file: ";
  // Applies to whatever follows an accepted first entry, even a folder or link that would be
  // refused for its kind if it came first.
  const std::string more = "the update package holds more than one entry";
  // Covers both an archive without entries and a matching file of zero bytes.
  const std::string none = "the update package holds no executable";
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::string text;  // empty: taken
  };
  // A leading "./" is dropped before names are compared, but nothing else is normalised, so
  // "./../lm_controller" is refused. Messages quote the name as stored. Folders show a trailing
  // slash because libarchive adds one to directory names.
  const Case cases[] = {
      {"bare name", {{"lm_controller"}}, ""},
      {"after ./", {{"./lm_controller"}}, ""},
      {"parent folder", {{"../lm_controller"}}, "the update package holds ../lm_controller instead of lm_controller"},
      {"parent after ./", {{"./../lm_controller"}},
       "the update package holds ./../lm_controller instead of lm_controller"},
      {"absolute", {{"/lm_controller"}}, "the update package holds /lm_controller instead of lm_controller"},
      {"absolute elsewhere", {{"/usr/bin/lm_controller"}},
       "the update package holds /usr/bin/lm_controller instead of lm_controller"},
      {"in a folder", {{"bin/lm_controller"}}, "the update package holds bin/lm_controller instead of lm_controller"},
      {"another name", {{"lm_controller.new"}}, "the update package holds lm_controller.new instead of lm_controller"},
      {"symbolic link", {{"lm_controller", AE_IFLNK, "", "/bin/sh"}}, refused_kind + "lm_controller"},
      {"hard link", {{"lm_controller", AE_IFREG, "", "", "/bin/sh"}}, refused_kind + "lm_controller"},
      {"folder", {{"lm_controller", AE_IFDIR}}, refused_kind + "lm_controller/"},
      {"FIFO", {{"lm_controller", AE_IFIFO}}, refused_kind + "lm_controller"},
      {"folder entry first", {{"./", AE_IFDIR}, {"./lm_controller"}}, refused_kind + "./"},
      {"the executable twice", {{"lm_controller"}, {"lm_controller", AE_IFREG, "other program"}}, more},
      {"a folder after it", {{"lm_controller"}, {"sub", AE_IFDIR}}, more},
      {"a link to it after it", {{"lm_controller"}, {"again", AE_IFREG, "", "", "lm_controller"}}, more},
      {"nothing", {}, none},
      {"empty file", {{"lm_controller", AE_IFREG, ""}}, none},
  };
  for (const auto& c : cases) {
    auto r = extract_executable(package_of(c.members), "lm_controller", 1 << 20);
    if (c.text.empty()) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
      EXPECT_EQ(std::string(r->begin(), r->end()), "new program") << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().message(), c.text) << c.what;
    }
  }
}

TEST_F(PackageTest, RefusesALargeOrDamagedPackage) {
  // The limit of 5 bytes applies to the unpacked program of 11 bytes, not to the compressed
  // package.
  auto big = extract_executable(tar_of(dir_, "lm_controller"), "lm_controller", 5);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "the executable in the update package is too large");

  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'g', 'z'};
  auto damaged = extract_executable(garbage, "lm_controller", 1 << 20);
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(damaged.error().message().starts_with("the update package is damaged: "));

  auto cut = tar_of(dir_, "lm_controller");
  // Half of a valid package still begins like gzip data, so the failure has to be noticed while
  // reading and not from the first bytes. No partial program may come out.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(extract_executable(cut, "lm_controller", 1 << 20).ok());
}

}  // namespace
}  // namespace lm::update
