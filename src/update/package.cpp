/*
 * Unpacks a gzip-compressed tar from memory and returns the bytes of its single entry. Each header
 * is checked for type and name before its data is read, and the loop then asks for another header,
 * so a second entry is noticed before success is reported. Nothing is written to disk.
 */
#include "update/package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

#include "core/utf8.hpp"

namespace lm::update {
namespace {

// The view points into the entry, which libarchive reuses for the next header, so it must be used
// before then.
std::string_view entry_path(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  return raw ? raw : "";
}

// Only the bare name, or the name after "./", stays beside the program;
// anything else would land elsewhere or nowhere.
bool names_the_executable(std::string_view path, std::string_view name) {
  if (path.starts_with("./")) path.remove_prefix(2);
  return path == name;
}

}  // namespace

Result<std::vector<std::uint8_t>> extract_executable(std::span<const std::uint8_t> package, std::string_view name,
                                                     std::size_t max_size) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  if (!reader) return fail("could not open the update package");
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  // Reads the archive's latest error, so it has to be called right after the failing call.
  const auto broken = [&] { return fail(std::string("the update package is damaged: ") + archive_error_string(a)); };
  if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) return broken();

  std::vector<std::uint8_t> executable;
  bool found = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    // Warnings count as damage too: a result other than ARCHIVE_OK or the end of the archive
    // refuses the package.
    if (rc != ARCHIVE_OK) return broken();
    if (found) return fail("the update package holds more than one entry");
    found = true;
    const std::string_view path = entry_path(entry);
    // A hard link is recorded apart from the file type, so the type alone does not rule it out.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)) {
      return fail("the update package holds something other than a regular file: " + quoted_excerpt(path));
    }
    if (!names_the_executable(path, name)) {
      return fail("the update package holds " + quoted_excerpt(path) + " instead of " + std::string(name));
    }
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int r = archive_read_data_block(a, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK) return broken();
      // Sparse entries give offsets past the data read so far: fill the hole.
      if (offset < 0 || static_cast<std::size_t>(offset) > max_size || size > max_size - offset) {
        return fail("the executable in the update package is too large");
      }
      // resize fills with zeros: with 10 bytes held and a block at offset 50, bytes 10 to 49
      // become zero.
      if (static_cast<std::size_t>(offset) > executable.size()) executable.resize(offset);
      const auto* bytes = static_cast<const std::uint8_t*>(block);
      executable.insert(executable.end(), bytes, bytes + size);
    }
  }
  if (!found || executable.empty()) return fail("the update package holds no executable");
  return executable;
}

}  // namespace lm::update
