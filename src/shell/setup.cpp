#include "shell/setup.hpp"

#include "shell/fatal.hpp"

namespace lm::shell {

void setup_app(app::App& app) {
  auto state = app.state().lock();
  if (!state) fatal(state.error().message());
}

}  // namespace lm::shell
