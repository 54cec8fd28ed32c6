/*
 * Builds the configuration the program runs with from three deployment constants, leaving the time
 * limits at the struct's defaults.
 */
#include "deployment/deployment.hpp"
#include "link/internet_relay_config.hpp"

namespace lm {

InternetRelayConfig default_internet_relay_config() {
  InternetRelayConfig config;
  config.url = std::string(deployment::kInternetRelayUrl);
  config.fallback_addr = std::string(deployment::kInternetRelayFallbackAddr);
  config.root_pem = std::string(deployment::kInternetRelayRootsPem);
  return config;
}

}  // namespace lm
