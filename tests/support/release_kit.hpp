#pragma once
// What a release maker has, made at test time with the minisign and tar
// command-line tools: a signing key, signed packages and release descriptions.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace lm::test {

class ReleaseKit {
 public:
  // A fresh unencrypted minisign key in a private temporary folder.
  ReleaseKit();
  // A release maker's existing unencrypted key pair.
  ReleaseKit(const std::filesystem::path& public_key, const std::filesystem::path& secret_key);
  ReleaseKit(const ReleaseKit&) = delete;
  ReleaseKit& operator=(const ReleaseKit&) = delete;

  // Base64 of the public-key file, as the updater's configuration holds it.
  const std::string& pubkey() const { return pubkey_; }
  // Base64 of the signature file for `data`; `legacy` signs the data itself
  // instead of its BLAKE2b hash.
  std::string sign(const std::vector<std::uint8_t>& data, const std::string& trusted_comment,
                   bool legacy = false) const;
  // A .tar.gz holding one file `name` with `content`, mode 0755.
  std::vector<std::uint8_t> package(const std::string& name, const std::string& content) const;

 private:
  TempDir dir_;
  std::filesystem::path secret_key_;
  std::string pubkey_;
};

// {"version":…,"notes":…,"pub_date":…,"platforms":{"linux-x86_64":{"url":…,"signature":…}}}
std::string release_json(const std::string& version, const std::string& url, const std::string& signature);

// A program for the updater to replace: it writes its version, its arguments
// and the process it replaced into the file named by its first argument.
std::string probe_program(const std::string& version);

// Runs a shell command line; throws with the command on a non-zero status.
void shell(const std::string& command);
std::string read_text(const std::filesystem::path& path);

}  // namespace lm::test
