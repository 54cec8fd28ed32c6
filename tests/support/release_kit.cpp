/*
 * Keys, signatures and packages come from running minisign and tar through the shell, with working
 * files in the kit's temporary folder and the results read back into memory. Since sign() and
 * package() reuse fixed file names there, calls on one kit must not overlap.
 */
#include "support/release_kit.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace lm::test {
namespace {

std::string base64(const std::string& text) {
  // The length macro counts a terminating zero: two bytes such as "hi" need 5, and cutting one
  // leaves the four characters "aGk=".
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminator
  return out;
}

// Keeps spaces and dollar signs from the shell; the path itself must hold no single quote.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

std::string probe_program(const std::string& version) {
  // The text is written beside the target and then renamed, so a test polling for the file never
  // reads half of it.
  return "#!/bin/sh\nout=\"$1\"\necho \"" + version +
         " $* ${LUMORA_REPLACED_PID}\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
}

void shell(const std::string& command) {
  // The parentheses make the redirection cover the whole command, not just the last part of a
  // chain.
  const std::string line = "(" + command + ") >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// dir_ must stay declared before secret_key_, because members are initialised in declaration order
// and this path is built from it. -W makes a key without a password, so signing never prompts.
ReleaseKit::ReleaseKit() : secret_key_(dir_.path() / "key.sec") {
  shell("minisign -G -W -p " + quoted(dir_.path() / "key.pub") + " -s " + quoted(secret_key_));
  pubkey_ = base64(read_text(dir_.path() / "key.pub"));
}

// No key is made here; the temporary folder still serves as working space.
ReleaseKit::ReleaseKit(const std::filesystem::path& public_key, const std::filesystem::path& secret_key)
    : secret_key_(secret_key), pubkey_(base64(read_text(public_key))) {}

std::string ReleaseKit::sign(const std::vector<std::uint8_t>& data, const std::string& trusted_comment,
                             bool legacy) const {
  const auto file = dir_.path() / "to-sign";
  write_bytes(file, data);
  // With the old signature gone, the file read below can only come from this run.
  std::filesystem::remove(dir_.path() / "to-sign.minisig");
  shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_key_) + " -m " + quoted(file) +
        " -t '" + trusted_comment + "'");
  return base64(read_text(dir_.path() / "to-sign.minisig"));
}

std::vector<std::uint8_t> ReleaseKit::package(const std::string& name, const std::string& content) const {
  const auto stage = dir_.path() / "stage";
  std::filesystem::remove_all(stage);
  std::filesystem::create_directories(stage);
  // The temporary stream closes at the end of the statement, so the content is written out before
  // tar reads it.
  std::ofstream(stage / name, std::ios::binary) << content;
  std::filesystem::permissions(stage / name, std::filesystem::perms(0755));
  // -C makes the archive store the bare name, without the staging folder's path.
  shell("tar -czf " + quoted(dir_.path() / "package.tar.gz") + " -C " + quoted(stage) + " " + name);
  const std::string bytes = read_text(dir_.path() / "package.tar.gz");
  return {bytes.begin(), bytes.end()};
}

std::string release_json(const std::string& version, const std::string& url, const std::string& signature) {
  // The ordered variant keeps fields in insertion order, where the default one sorts them by key.
  nlohmann::ordered_json doc;
  doc["version"] = version;
  doc["notes"] = "Correcoes";
  doc["pub_date"] = "2026-12-01T12:00:00Z";
  doc["platforms"]["linux-x86_64"] = {{"url", url}, {"signature", signature}};
  return doc.dump();
}

}  // namespace lm::test
