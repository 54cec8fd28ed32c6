/*
 * Copies what desktop sessions need out of the application and its configuration; the context
 * points at the runtime's blocking pool and must not outlive it.
 */
#include "app/session_context.hpp"

namespace lm::app {

DesktopContext desktop_context(App& app) {
  DesktopContext ctx;
  ctx.blocking_pool = &app.runtime().blocking_pool();
  ctx.screen = app.platform().screen;
  ctx.input_sink = app.platform().input_sink;
  ctx.timeouts = app.config().timeouts;
  ctx.internet = app.config().internet;
  return ctx;
}

std::string internet_relay_url(const App& app) {
  return app.config().internet ? app.config().internet->url : default_internet_relay_config().url;
}

}  // namespace lm::app
