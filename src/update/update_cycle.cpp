/*
 * Runs the update loop: wait, run one cycle, log a failure, pause, repeat. A cycle builds an
 * updater, asks for a newer version, tests the install folder, fetches the package, waits until no
 * session is open, marks the update as begun, writes the hand-off and installs. Network,
 * verification and install work runs on the blocking pool while the coroutine awaits it.
 * CycleMemory is the one state that a cycle changes for the next; the updater and the package last
 * for a single cycle.
 */
#include "update/update_cycle.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include "app/protected_files.hpp"
#include "app/share_control.hpp"
#include "core/utf8.hpp"
#include "rt/blocking.hpp"
#include "rt/sleep.hpp"
#include "update/update_log.hpp"
#include "update/updater.hpp"

namespace lm::update {
namespace {

// A fresh updater for this cycle: the root parsed anew, the endpoint chosen
// anew (the test marker is looked for every time).
Result<std::shared_ptr<const Updater>> build_updater(app::App& app, const UpdaterSettings& settings) {
  auto root = RootCertificate::parse(settings.root_pem);
  if (!root) return unexpected(root.error());

  UpdaterBuilder builder(settings.config, settings.running_version);
  builder.timeout(settings.request_timeout)
      .target(settings.target)
      .download_limits(settings.download_stall, settings.max_package)
      .install_target(settings.install);

  auto dir = app::local_data_dir(app);
  if (!dir) return unexpected(dir.error());
  std::error_code marker_ec;
  // This overload reports through marker_ec instead of throwing; a marker that cannot be looked up
  // counts as absent, and the configured endpoints stay.
  if (std::filesystem::exists(*dir / kLoopbackMarker, marker_ec)) {
    if (auto replaced = builder.endpoints({settings.loopback_endpoint}); !replaced) return unexpected(replaced.error());
  }
  builder.client_hook(trust_update_root(std::move(*root)));
  auto built = std::move(builder).build();
  if (!built) return unexpected(built.error());
  return std::make_shared<const Updater>(std::move(*built));
}

// A package that cannot be installed is not worth its download, every cycle,
// for ever: the failure is reported once per version, then false.
Result<bool> worth_downloading(app::App& app, const Updater& updater, const std::string& version,
                               CycleMemory& memory) {
  // With 2.1.0 remembered, a later cycle that sees 2.1.0 ends here without a log line, while 2.1.1
  // gets its own folder test. A folder made writable meanwhile does not bring 2.1.0 back.
  if (memory.uninstallable_version == version) {
    app::set_update_message(app, kUpdaterWaiting);
    return false;
  }
  if (auto writable = updater.check_install_folder(); !writable) {
    memory.uninstallable_version = version;
    return fail("version " + server_excerpt(version) + " cannot be installed: " + writable.error().message());
  }
  return true;
}

// Polls with no time limit; an error from the session test ends the wait. The answer may be stale
// when the caller acts on it, so begin_update still has the last word.
awaitable<Result<>> wait_for_sessions_to_end(app::App& app, Duration retest) {
  for (;;) {
    auto active = app::session_active(app);
    if (!active) co_return unexpected(active.error());
    if (!*active) co_return Result<>{};
    co_await sleep_for(retest);
  }
}

}  // namespace

ClientHook trust_update_root(RootCertificate root) {
  return [root = std::move(root)](HttpClientBuilder builder) {
    // The hook runs once for each client the updater makes, so the root is copied in and stays
    // available for the next request.
    builder.extra_roots.push_back(root);
    builder.proxy.reset();
    builder.system_proxy = false;
    return builder;
  };
}

std::string failure_event(std::string_view text) {
  std::string event = "check-or-install-failed ";
  for (std::size_t i = 0; i < text.size();) {
    // Works on decoded characters because a byte test would damage letters: 0x85 is the second
    // byte of U+00C5 (C3 85), while U+0085 itself becomes a space. Bytes that do not decode are
    // copied unchanged.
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
  auto built = build_updater(app, settings);
  if (!built) co_return unexpected(built.error());
  const std::shared_ptr<const Updater> updater = std::move(*built);
  auto& pool = app.runtime().blocking_pool();

  // The jobs hold the updater, the update and the package through shared pointers, so copying a
  // job does not copy a package of many megabytes.
  auto check_job = [updater] { return updater->check(); };
  auto checked = co_await run_blocking(pool, check_job);
  if (!checked) co_return unexpected(checked.error());
  if (!*checked) {
    app::set_update_message(app, kUpToDate);
    co_return Result<>{};
  }
  auto update = std::make_shared<const Update>(std::move(**checked));
  auto worth = worth_downloading(app, *updater, update->version, memory);
  if (!worth) co_return unexpected(worth.error());
  if (!*worth) co_return Result<>{};

  auto active = app::session_active(app);
  if (!active) co_return unexpected(active.error());
  // A session open at this point ends the cycle before any download; the next cycle starts again
  // from the check.
  if (*active) {
    app::set_update_message(app, kUpdatePostponed);
    co_return Result<>{};
  }
  app::set_update_message(app, kDownloadingUpdate);

  auto download_job = [updater, update] { return updater->download(*update); };
  auto downloaded = co_await run_blocking(pool, download_job);
  if (!downloaded) co_return unexpected(downloaded.error());
  auto package = std::make_shared<const std::vector<std::uint8_t>>(std::move(*downloaded));

  // A session may have opened during the download. The cycle now waits with the package in memory,
  // where ending would mean downloading it again.
  if (auto ended = co_await wait_for_sessions_to_end(app, settings.session_retest); !ended) co_return ended;

  // A session that opened since the last test keeps the program as it is.
  auto mark = app::begin_update(app, kApplyingUpdate);
  if (!mark) co_return unexpected(mark.error());
  // Not begun is no failure: the package is dropped and a later cycle fetches it again.
  if (!mark->begun) co_return Result<>{};

  // A successful install does not come back, so the hand-off and the log line have to be written
  // before it starts.
  auto handoff = app::write_handoff(app, mark->share);
  if (!handoff) co_return unexpected(handoff.error());

  append_update_log(app, "install-start target=" + server_excerpt(update->version));

  // Returns only when the install failed.
  auto install_job = [updater, update, package] { return updater->install(*update, *package); };
  auto installed = co_await run_blocking(pool, install_job);
  if (!installed) {
    app::abandon_update(app, *handoff);
    co_return unexpected(installed.error());
  }
  co_return Result<>{};
}

// The settings are taken by value so that they live in the coroutine's frame; app is only
// referenced and must outlive the task.
awaitable<void> run_updater_task(app::App& app, UpdaterSettings settings) {
  co_await sleep_for(settings.first_wait);
  CycleMemory memory;
  for (;;) {
    auto cycle = co_await check_and_apply_update(app, settings, memory);
    // A failed cycle is logged and shown but does not end the loop; the next one tries again after
    // the pause.
    if (!cycle) {
      append_update_log(app, failure_event(cycle.error().message()));
      app::set_update_message(app, kUpdaterWaiting);
    }
    co_await sleep_for(settings.pause);
  }
}

}  // namespace lm::update
