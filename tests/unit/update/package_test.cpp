#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/release_kit.hpp"
#include "support/temp_dir.hpp"
#include "update/package.hpp"

namespace lm::update {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> tar_of(const fs::path& dir, const std::string& members, const std::string& options = "") {
  test::shell("tar -czf '" + (dir / "p.tar.gz").string() + "' " + options + " -C '" + (dir / "stage").string() +
              "' " + members);
  auto text = test::read_text(dir / "p.tar.gz");
  return {text.begin(), text.end()};
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "stage" / "sub");
    std::ofstream(dir_ / "stage" / "lm_controller") << "new program";
    std::ofstream(dir_ / "stage" / "other") << "x";
    fs::create_symlink("lm_controller", dir_ / "stage" / "link");
  }
  test::TempDir root_;
  const fs::path dir_ = root_.path();
};

TEST_F(PackageTest, TakesTheOneExecutableAndSkipsFolders) {
  auto exe = extract_executable(tar_of(dir_, "sub lm_controller"), 1 << 20);
  ASSERT_TRUE(exe.ok()) << exe.error().message();
  EXPECT_EQ(std::string(exe->begin(), exe->end()), "new program");
}

TEST_F(PackageTest, RefusesPackagesThatAreNotOneExecutable) {
  struct Case {
    std::string members;
    std::string text;
  };
  const Case cases[] = {
      {"lm_controller other", "the update package holds more than one file"},
      {"link", "the update package holds something other than files"},
      {"sub", "the update package holds no executable"},
  };
  for (const auto& c : cases) {
    auto r = extract_executable(tar_of(dir_, c.members), 1 << 20);
    ASSERT_FALSE(r.ok()) << c.members;
    EXPECT_EQ(r.error().message(), c.text);
  }
  auto big = extract_executable(tar_of(dir_, "lm_controller"), 5);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "the executable in the update package is too large");

  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'g', 'z'};
  auto damaged = extract_executable(garbage, 1 << 20);
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(damaged.error().message().starts_with("the update package is damaged: "));

  auto cut = tar_of(dir_, "lm_controller");
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(extract_executable(cut, 1 << 20).ok());
}

}  // namespace
}  // namespace lm::update
