#include "wire/host_records.hpp"

namespace lm {

std::string serialize_host_info(const HostInfo& info) { return host_info_to_json(info).dump(); }
nlohmann::ordered_json host_info_to_json(const HostInfo& info) {
  return {{"id", info.id}, {"code", info.code}, {"address", info.address}, {"internet", info.internet}};
}
std::string HostResume::serialize() const { return {}; }
Result<HostResume> HostResume::deserialize(std::string_view) { return fail("todo"); }
std::string_view host_resume_expecting() { return "struct HostResume"; }

}  // namespace lm
