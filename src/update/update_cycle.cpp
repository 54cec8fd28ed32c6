#include "update/update_cycle.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include "app/protected_files.hpp"
#include "core/utf8.hpp"
#include "rt/blocking.hpp"
#include "update/update_log.hpp"
#include "update/updater.hpp"

namespace lm::update {
namespace {

awaitable<void> sleep_for(Duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(use_tuple);
}

void clear_applying_update(app::App& app) {
  if (auto state = app.state().lock()) (*state)->applying_update = false;
}

// The user may have stopped the share between the mark and the hand-off
// write: then the written file must not bring it back after the update.
void drop_handoff_of_stopped_share(app::App& app, const std::filesystem::path& path) {
  bool share_gone = false;
  if (auto state = app.state().lock()) share_gone = !(*state)->host_resume.has_value();
  if (share_gone) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

}  // namespace

bool session_active(const app::State& state) {
  if (state.host && state.host->status.get().connected) return true;
  return state.viewer && !state.viewer->session.task.finished();
}

void set_update_message(app::App& app, std::string_view text) {
  if (auto state = app.state().lock()) (*state)->update_message = std::string(text);
}

ClientHook trust_update_root(RootCertificate root) {
  return [root = std::move(root)](HttpClientBuilder builder) {
    builder.extra_roots.push_back(root);
    builder.proxy.reset();
    builder.system_proxy = false;
    return builder;
  };
}

std::string failure_event(std::string_view text) {
  std::string event = "check-or-install-failed ";
  for (std::size_t i = 0; i < text.size();) {
    const auto unit = decode_utf8(text, i);
    // C0, DEL and C1 (NEL among them), U+2028 and U+2029: each ends a line
    // for some reader of the log.
    const char32_t c = unit.cp;
    if (unit.valid() && (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)) {
      event += ' ';
    } else {
      event.append(text.substr(i, unit.length));
    }
    i += unit.length;
  }
  return event;
}

awaitable<Result<>> check_and_apply_update(app::App& app, const UpdaterSettings& settings, CycleMemory& memory) {
  auto root = RootCertificate::parse(settings.root_pem);
  if (!root) co_return unexpected(root.error());

  UpdaterBuilder builder(settings.config, settings.running_version);
  builder.timeout(settings.request_timeout)
      .target(settings.target)
      .download_limits(settings.download_stall, settings.max_package)
      .install_target(settings.install);

  auto dir = local_data_dir(app);
  if (!dir) co_return unexpected(dir.error());
  std::error_code marker_ec;
  if (std::filesystem::exists(*dir / kLoopbackMarker, marker_ec)) {
    auto replaced = builder.endpoints({settings.loopback_endpoint});
    if (!replaced) co_return replaced;
  }
  builder.client_hook(trust_update_root(std::move(*root)));
  auto built = std::move(builder).build();
  if (!built) co_return unexpected(built.error());
  auto updater = std::make_shared<const Updater>(std::move(*built));

  auto& pool = app.runtime().blocking_pool();
  auto check_job = [updater] { return updater->check(); };
  auto checked = co_await run_blocking(pool, check_job);
  if (!checked) co_return unexpected(checked.error());
  if (!*checked) {
    set_update_message(app, kUpToDate);
    co_return Result<>{};
  }
  auto update = std::make_shared<const Update>(std::move(**checked));

  // A package that cannot be installed is not worth its download, every
  // cycle, for ever: the failure is reported once per version.
  if (memory.uninstallable_version == update->version) {
    set_update_message(app, kUpdaterWaiting);
    co_return Result<>{};
  }
  if (auto writable = updater->check_install_folder(); !writable) {
    memory.uninstallable_version = update->version;
    co_return fail("version " + server_excerpt(update->version) + " cannot be installed: " + writable.error().message());
  }

  bool active_at_check;
  {
    auto state = app.state().lock();
    if (!state) co_return unexpected(state.error());
    active_at_check = session_active(**state);
  }
  if (active_at_check) {
    set_update_message(app, kUpdatePostponed);
    co_return Result<>{};
  }
  set_update_message(app, kDownloadingUpdate);

  auto download_job = [updater, update] { return updater->download(*update); };
  auto downloaded = co_await run_blocking(pool, download_job);
  if (!downloaded) co_return unexpected(downloaded.error());
  auto package = std::make_shared<const std::vector<std::uint8_t>>(std::move(*downloaded));

  for (;;) {
    bool active;
    {
      auto state = app.state().lock();
      if (!state) co_return unexpected(state.error());
      active = session_active(**state);
    }
    if (!active) break;
    co_await sleep_for(settings.session_retest);
  }

  std::optional<HostResume> resume;
  {
    auto state = app.state().lock();
    if (!state) co_return unexpected(state.error());
    if (session_active(**state)) co_return Result<>{};
    (*state)->applying_update = true;
    (*state)->update_message = kApplyingUpdate;
    resume = (*state)->host_resume;
  }

  auto folder = local_data_dir(app);
  if (!folder) {
    clear_applying_update(app);
    co_return unexpected(folder.error());
  }
  const auto handoff = *folder / app::kHostResumeFile;
  if (resume) {
    auto saved = app::save_host_resume(app, handoff, *resume);
    if (!saved) {
      clear_applying_update(app);
      co_return saved;
    }
    drop_handoff_of_stopped_share(app, handoff);
  }

  append_update_log(app, "install-start target=" + server_excerpt(update->version));

  auto install_job = [updater, update, package] { return updater->install(*update, *package); };
  auto installed = co_await run_blocking(pool, install_job);
  if (!installed) {
    std::error_code ignored;
    std::filesystem::remove(handoff, ignored);
    clear_applying_update(app);
    co_return unexpected(installed.error());
  }
  co_return Result<>{};
}

awaitable<void> run_updater_task(app::App& app, UpdaterSettings settings) {
  co_await sleep_for(settings.first_wait);
  CycleMemory memory;
  for (;;) {
    auto cycle = co_await check_and_apply_update(app, settings, memory);
    if (!cycle) {
      append_update_log(app, failure_event(cycle.error().message()));
      set_update_message(app, kUpdaterWaiting);
    }
    co_await sleep_for(settings.pause);
  }
}

}  // namespace lm::update
