/*
 * Looks up embedded files by exact path and names their content type.
 */
#include "shell/page_files.hpp"

#include <array>
#include <utility>

namespace lm::shell {

// The result points into the caller's span and lives no longer than its storage.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  // The dot is part of the match, so "/a.mjs" does not end in ".js"; case counts, and "/A.PNG"
  // gets the fallback.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace lm::shell
