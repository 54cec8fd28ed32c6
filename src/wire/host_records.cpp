/*
 * Writes the host card and the resume record as compact JSON, and reads the resume record back.
 * Writing uses ordered_json, so the order of the assignments is the key order of the output.
 * Reading hands a shape and a callback to the shared record reader, which picks the destination by
 * field index.
 */
#include "wire/host_records.hpp"

#include <algorithm>

#include <sodium.h>

#include "wire/json_decode.hpp"
#include "wire/json_writer.hpp"

namespace lm {
namespace {

// The positions are the case numbers in deserialize(). "internet" comes last because only trailing
// fields can be optional.
constexpr std::string_view kHostResumeFields[] = {"seed", "id", "code", "internet"};

}  // namespace

nlohmann::ordered_json host_info_to_json(const HostInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = info.id;
  j["code"] = info.code;
  j["address"] = info.address;
  j["internet"] = info.internet;
  return j;
}

std::string serialize_host_info(const HostInfo& info) { return compact_json(host_info_to_json(info)); }

std::string_view host_resume_expecting() { return "struct HostResume"; }

std::string HostResume::serialize() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["seed"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < 32; ++i) j["seed"].push_back(seed[i]);
  j["id"] = id;
  j["code"] = code;
  j["internet"] = internet;
  return compact_json(j);
}

Result<HostResume> HostResume::deserialize(std::string_view json_text) {
  // With 3 required fields, `["seed", "id", "code"]`-style arrays of three elements pass and leave
  // `internet` false, while two elements fail.
  const json::RecordShape shape{host_resume_expecting(), kHostResumeFields, host_resume_expecting(), 3};
  HostResume out;
  auto read = json::read_text_record(json_text, shape, [&](json::Source& src, std::size_t i) -> json::ReadResult<> {
    switch (i) {
      case 0: {
        auto bytes = json::read_byte_array(src, 32);
        if (!bytes) return unexpected(std::move(bytes).error());
        // Fits exactly, since read_byte_array succeeds only with 32 bytes.
        std::copy(bytes->begin(), bytes->end(), out.seed.data());
        // Wipes the temporary copy of the seed; unlike a plain memset before destruction, this
        // call is not optimized away.
        sodium_memzero(bytes->data(), bytes->size());
        return {};
      }
      case 1: return json::assign(json::read_string(src), out.id);
      case 2: return json::assign(json::read_string(src), out.code);
      default: return json::assign(json::read_bool(src), out.internet);
    }
  });
  if (!read) return unexpected(read.error().to_error());
  return out;
}

}  // namespace lm
