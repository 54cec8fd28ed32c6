#pragma once
// What the host and controller tasks take from the application: the desktop
// sessions' surroundings and the Internet relay service's address.

#include <string>

#include "app/app.hpp"
#include "desktop/desktop_context.hpp"

namespace lm::app {

DesktopContext desktop_context(App& app);

// The relay service's base URL: the configured one, else the built-in one.
std::string internet_relay_url(const App& app);

}  // namespace lm::app
