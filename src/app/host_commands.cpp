#include "app/commands.hpp"
#include "app/host_launch.hpp"
#include "app/viewer_texts.hpp"

namespace lm::app {
namespace {

constexpr const char* kConsentRequired = "Autorize o compartilhamento de tela e controle antes de iniciar.";
constexpr const char* kAlreadySharing = "Compartilhamento ja iniciado.";

}  // namespace

// Holds the State lock from the checks to the stored share and never suspends
// while holding it: the bind and the spawn are immediate.
awaitable<Result<HostInfo>> start_host(App& app, bool consent, bool internet) {
  if (!consent) co_return fail(kConsentRequired);
  auto state = app.state().lock();
  if (!state) co_return std::move(state).error();
  if ((*state)->host) co_return fail(kAlreadySharing);
  if ((*state)->applying_update) co_return fail(kApplyingUpdate);
  auto launched = launch_host(app, std::nullopt, internet, (*state)->internet_key);
  if (!launched) co_return std::move(launched).error();
  (*state)->host = std::move(launched->task);
  (*state)->host_info = launched->info;
  (*state)->host_resume = std::move(launched->resume);
  co_return std::move(launched->info);
}

}  // namespace lm::app
