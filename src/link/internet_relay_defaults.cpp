// Generated at configure time from the deployment settings.
#include "link/internet_relay_config.hpp"

namespace lm {

InternetRelayConfig default_internet_relay_config() {
  InternetRelayConfig config;
  config.url = "@LM_INTERNET_RELAY_URL@";
  config.fallback_addr = "@LM_INTERNET_RELAY_FALLBACK_ADDR@";
  config.root_pem = R"lm_roots(@LM_INTERNET_RELAY_ROOTS_PEM@)lm_roots";
  return config;
}

}  // namespace lm
