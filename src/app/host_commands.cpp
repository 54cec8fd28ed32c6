// start_host and stop_host: the page's two share commands.

#include "app/commands.hpp"
#include "app/host_launch.hpp"
#include "app/page_texts.hpp"
#include "app/share_control.hpp"

namespace lm::app {

// Holds the State lock from the checks to the stored share and never suspends
// while holding it: the bind and the spawn are immediate.
awaitable<Result<HostInfo>> start_host(App& app, bool consent, bool internet) {
  if (!consent) co_return fail(kConsentRequired);
  auto state = app.state().lock();
  if (!state) co_return std::move(state).error();
  if ((*state)->host) co_return fail(kAlreadySharing);
  if ((*state)->applying_update) co_return fail(kRefusedDuringUpdate);
  auto launched = launch_host(app, std::nullopt, internet, (*state)->internet_key);
  if (!launched) co_return std::move(launched).error();
  co_return adopt_share(**state, std::move(*launched));
}

Result<void> stop_host(App& app) { return stop_share(app); }

}  // namespace lm::app
