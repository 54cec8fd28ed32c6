// Stand-ins for the sharing and key-storage bodies until they land; the change
// that brings them deletes this file.

#include "app/commands.hpp"
#include "app/host_resume_store.hpp"

namespace lm::app {

awaitable<Result<HostInfo>> start_host(App&, bool, bool) { co_return fail("start_host is not built yet"); }

Result<std::optional<std::string>> show_internet_key(App& app) {
  auto state = app.state().lock();
  if (!state) return unexpected(std::move(state).error());
  if (!(*state)->internet_key) return std::optional<std::string>{};
  return std::optional<std::string>((*state)->internet_key->str());
}

Result<void> save_internet_key(App& app, std::string key) {
  auto state = app.state().lock();
  if (!state) return unexpected(std::move(state).error());
  (*state)->internet_key = SecretText(std::move(key));
  return {};
}

void remove_host_resume(App&) {}

}  // namespace lm::app
