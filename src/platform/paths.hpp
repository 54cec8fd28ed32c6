#pragma once
// Where the program keeps its per-user files. The data folder holds the
// program's files; the configuration folder holds the key that protects them,
// apart from the data so that a copied data folder is useless elsewhere.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace lm::platform {

inline constexpr std::string_view kAppIdentifier = "com.tessan.lumora";

class Paths {
 public:
  // An empty folder means the user's own one from the environment.
  explicit Paths(std::filesystem::path data_dir = {}, std::filesystem::path config_dir = {})
      : data_override_(std::move(data_dir)), config_override_(std::move(config_dir)) {}

  // $XDG_DATA_HOME (when absolute, else ~/.local/share) joined with the
  // identifier. Nothing is created; a folder already there is the user's own
  // at mode 0700 afterwards, or, owned by another user, a failure.
  Result<std::filesystem::path> data_dir() const;
  // The same folder, created with its missing parents (new ones 0700).
  Result<std::filesystem::path> ensure_data_dir() const;
  // $XDG_CONFIG_HOME (when absolute, else ~/.config) joined with the
  // identifier, checked like the data folder.
  Result<std::filesystem::path> config_dir() const;
  Result<std::filesystem::path> ensure_config_dir() const;

 private:
  std::filesystem::path data_override_;
  std::filesystem::path config_override_;
};

// Creates `dir` and its missing parents, each new one with mode 0700; an
// existing folder is no failure. Fails with the system's text.
Result<void> create_private_dir(const std::filesystem::path& dir);

}  // namespace lm::platform
