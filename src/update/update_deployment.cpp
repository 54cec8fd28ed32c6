// Generated at configure time from the deployment settings.
#include "app/embedded_config.hpp"
#include "update/update_settings.hpp"

namespace lm::update {

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.config.endpoints = {"@LM_UPDATE_ENDPOINT@"};
  settings.config.pubkey = "@LM_UPDATE_PUBKEY@";
  settings.config.require_signed_version = true;
  settings.root_pem = R"lm_root(@LM_UPDATE_ROOT_PEM@)lm_root";
  settings.running_version = std::string(app::embedded::kVersion);
  return settings;
}

}  // namespace lm::update
