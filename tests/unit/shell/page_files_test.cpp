/*
 * Compares the page files built into the program with the web directory on disk, then checks the
 * lookup by path and the content type chosen for a path. The lookup is run on a small table of its
 * own, so it does not depend on what was embedded.
 */
#include "shell/page_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace lm::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are. A file that cannot be opened reads as empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every file of web/ that the window may ask for is in the program, byte for byte.
TEST(PageFiles, EmbedEveryPageFileAsItStandsOnDisk) {
  fs::path web = LM_WEB_DIR;
  std::set<std::string> on_disk;
  if (fs::exists(web / "index.html")) on_disk.insert("/index.html");
  if (fs::is_directory(web / "assets")) {
    // Only regular files directly in assets are counted; subdirectories are not entered.
    for (const auto& entry : fs::directory_iterator(web / "assets")) {
      if (entry.is_regular_file()) on_disk.insert("/assets/" + entry.path().filename().string());
    }
  }
  std::set<std::string> embedded;
  for (const auto& file : page_files()) {
    embedded.insert(std::string(file.path));
    std::string bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    // The leading slash has to go first: joining web with an absolute path would drop web
    // altogether.
    EXPECT_EQ(bytes, read_file(web / fs::path(std::string(file.path)).relative_path())) << file.path;
  }
  // Equal sets catch both a file that was not embedded and an embedded one that is gone from disk.
  EXPECT_EQ(embedded, on_disk);
}

TEST(PageFiles, OnlyTheExactPathsAreFound) {
  static constexpr unsigned char kPage[] = {'<', 'p', '>'};
  const PageFile files[] = {{"/index.html", kPage}, {"/assets/app.js", kPage}};
  // Compares addresses: the result points into the caller's table.
  EXPECT_EQ(find_page_file(files, "/index.html"), &files[0]);
  EXPECT_EQ(find_page_file(files, "/assets/app.js"), &files[1]);
  // Near misses that must all fail: the lookup does not fold case, resolve "..", strip a query or
  // add a default page.
  for (std::string_view path : {"/", "", "index.html", "/index.htm", "/INDEX.HTML", "/assets/../index.html",
                                "//index.html", "/assets/", "/assets/app.js/", "/index.html?x"}) {
    EXPECT_EQ(find_page_file(files, path), nullptr) << path;
  }
}

TEST(PageFiles, ContentTypeFollowsTheExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  for (const auto& [path, type] : {
           Case{"/index.html", "text/html; charset=utf-8"},
           Case{"/assets/index-NzAx7-rl.js", "text/javascript; charset=utf-8"},
           Case{"/assets/index-DpW7HkAq.css", "text/css; charset=utf-8"},
           Case{"/assets/logo.svg", "image/svg+xml"},
           Case{"/assets/data.bin", "application/octet-stream"},
           Case{"/assets/js", "application/octet-stream"},
       }) {
    EXPECT_EQ(content_type_for(path), type) << path;
  }
}

}  // namespace
}  // namespace lm::shell
