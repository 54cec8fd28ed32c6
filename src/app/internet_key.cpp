/*
 * Carries the relay key between the page, its protected file and State. Saving trims and checks
 * the key, encrypts it, writes the file and only then replaces the copy in State. Showing reads
 * State alone, while loading decrypts the file and leaves State to its caller.
 */
#include "app/internet_key.hpp"

#include <algorithm>

#include "app/commands.hpp"
#include "app/protected_files.hpp"
#include "core/utf8.hpp"
#include "platform/data_protection.hpp"
#include "platform/private_file.hpp"

namespace lm::app {
namespace {

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool is_relay_key_form(std::string_view key) {
  // Sizes are bytes, both ends included: 32 and 128 pass, 31 and 129 do not.
  if (key.size() < 32 || key.size() > 128) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
  });
}

Result<void> save_internet_key(App& app, SecretText key) {
  // The trimmed text points into key, which therefore has to live until State has been updated.
  std::string_view trimmed = trim_unicode_whitespace(key.view());
  if (!is_relay_key_form(trimmed)) return fail(kKeyRefused);
  auto dir = local_data_dir(app);
  if (!dir) return std::move(dir).error();
  auto blob = dpapi_transform(app.platform().protection.get(), bytes_of(trimmed), true);
  if (!blob) return std::move(blob).error();
  // Done before taking the lock, so State is not held during the write, and a failed write leaves
  // the key in State unchanged.
  if (auto written = platform::write_private_file(*dir / kInternetKeyFile, blob->span()); !written) {
    return std::move(written).error();
  }
  auto state = app.state().lock();
  if (!state) return std::move(state).error();
  (*state)->internet_key.emplace(trimmed);
  return {};
}

Result<std::optional<std::string>> show_internet_key(App& app) {
  auto state = app.state().lock();
  if (!state) return std::move(state).error();
  // The reply is the one plain copy: the page asked to see the key.
  if (!(*state)->internet_key) return std::optional<std::string>{};
  return std::optional<std::string>(std::string((*state)->internet_key->view()));
}

Result<std::optional<SecretText>> load_internet_key(const App& app) {
  auto dir = app_paths(app).data_dir();
  if (!dir) return std::move(dir).error();
  auto read = read_protected_file(*dir / kInternetKeyFile);
  if (!read) return std::move(read).error();
  // A missing file is a success without a key; an oversized one is an error.
  switch (read->found) {
    case platform::PrivateFileRead::Found::Absent: return std::optional<SecretText>{};
    // No key blob is that large: a damaged one.
    case platform::PrivateFileRead::Found::TooLarge: return fail(platform::kProtectionFailed);
    case platform::PrivateFileRead::Found::Read: break;
  }
  auto plain = dpapi_transform(app.platform().protection.get(), read->bytes.span(), false);
  if (!plain) return std::move(plain).error();
  std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
  // Only the encoding is tested here; the length and alphabet were checked when the key was saved.
  if (!is_valid_utf8(text)) return fail(kKeyFileInvalid);
  return std::optional<SecretText>(std::in_place, text);
}

}  // namespace lm::app
