// The updater's built-in settings, from the deployment settings. Kept out of
// lm_update: a test build of the program brings its own.
#include "app/embedded_config.hpp"
#include "deployment/deployment.hpp"
#include "update/update_settings.hpp"

namespace lm::update {

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.config.endpoints = {std::string(deployment::kUpdateEndpoint)};
  settings.config.pubkey = std::string(deployment::kUpdatePublicKey);
  settings.config.require_signed_version = true;
  settings.root_pem = std::string(deployment::kUpdateRootPem);
  settings.running_version = std::string(app::embedded::kVersion);
  return settings;
}

}  // namespace lm::update
