#pragma once
// The page's files, built into the program and served to the window.

#include <span>
#include <string_view>

namespace lm::shell {

struct PageFile {
  std::string_view path;  // "/index.html", "/assets/…"
  std::span<const unsigned char> bytes;
};

// Every embedded file (generated from web/ at build time).
std::span<const PageFile> page_files();

// The file served for a request path, or null: only the embedded paths exist.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path);

// The content type a file is served with, chosen by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace lm::shell
