#include "shell/setup.hpp"

#include "app/internet_key.hpp"
#include "shell/fatal.hpp"

namespace lm::shell {

void setup_app(app::App& app) {
  // A key that cannot be loaded is simply absent: no status, no log.
  auto key = app::load_internet_key(app);
  if (key) {
    auto state = app.state().lock();
    if (!state) fatal(state.error().message());
    (*state)->internet_key = std::move(*key);
  }
}

}  // namespace lm::shell
