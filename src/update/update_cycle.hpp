#pragma once
// The update loop and one update cycle: check for a newer signed release,
// hold it back while a session is open, hand a running share over to the
// next start, and install quietly.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "rt/asio.hpp"
#include "update/http_client.hpp"
#include "update/root_certificate.hpp"
#include "update/update_settings.hpp"

namespace lm::update {

inline constexpr const char* kUpToDate = "Atualizacoes automaticas: em dia.";
inline constexpr const char* kUpdatePostponed = "Nova versao disponivel; sera aplicada apos a sessao.";
inline constexpr const char* kDownloadingUpdate = "Baixando atualizacao assinada...";
inline constexpr const char* kApplyingUpdate = "Aplicando atualizacao automaticamente...";
inline constexpr const char* kUpdaterWaiting = "Atualizador aguardando o servidor; a sessao continua disponivel.";

// A host with a connected controller, or a controller task that has not
// ended. The caller holds the State lock.
bool session_active(const app::State& state);

// Replaces update_message; a poisoned lock changes nothing. Takes the lock.
void set_update_message(app::App& app, std::string_view text);

// The client hook: the update root beside the system's roots, and no proxy
// at all (none set on the client, none from the environment).
ClientHook trust_update_root(RootCertificate root);

// What the loop carries from one cycle to the next, for the life of the run.
struct CycleMemory {
  // The last announced version whose install could not create a file beside
  // the program: reported once, never downloaded again in this run.
  std::optional<std::string> uninstallable_version;
};

awaitable<Result<>> check_and_apply_update(app::App& app, const UpdaterSettings& settings, CycleMemory& memory);

// Never returns: first wait, then a cycle every pause after the previous one.
awaitable<void> run_updater_task(app::App& app, UpdaterSettings settings);

// "check-or-install-failed {text}" with every control character and the
// line and paragraph separators a space, so one event stays one line.
std::string failure_event(std::string_view text);

}  // namespace lm::update
