#pragma once
// The host card shown by the page and the record that lets a running share
// survive the program being replaced by an update.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/secret.hpp"

namespace lm {

struct HostInfo {
  std::string id;       // device ID, display form "123 456 789"
  std::string code;     // access code, six symbols, no dashes
  std::string address;  // "{ip}:47799", "IP-DESTA-MAQUINA:47799" or the Internet text
  bool internet = false;
  friend bool operator==(const HostInfo&, const HostInfo&) = default;
};

// {"id":…,"code":…,"address":…,"internet":…}, compact, in that key order.
std::string serialize_host_info(const HostInfo& info);
nlohmann::ordered_json host_info_to_json(const HostInfo& info);

struct HostResume {
  Secret<32> seed;   // host identity seed
  std::string id;    // as the share used it; parsed later by the launcher
  std::string code;  // as the share used it; parsed later by the launcher
  bool internet = false;

  // {"seed":[32 integers],"id":…,"code":…,"internet":…}, compact.
  std::string serialize() const;
  // Also accepts keys in any order, extra keys, a missing "internet" (false)
  // and the array form seed, id, code[, internet].
  static Result<HostResume> deserialize(std::string_view json_text);
  friend bool operator==(const HostResume&, const HostResume&) = default;
};

// How the reader's messages name the record: "struct HostResume".
std::string_view host_resume_expecting();

}  // namespace lm
