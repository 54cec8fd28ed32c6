#pragma once
// An application in private folders, a loopback HTTPS update server, a
// release maker's key and a copy of a small test program for the updater to
// replace. Times are shortened so real cycles run in well under a second.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/host_launch.hpp"
#include "app/protected_files.hpp"
#include "platform/data_protection.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "session/session_status.hpp"
#include "support/eventually.hpp"
#include "support/release_kit.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/update_server.hpp"
#include "update/update_cycle.hpp"
#include "update/update_log.hpp"

namespace lm::update::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lm::test::ReleaseKit;
using lm::test::UpdateAnswer;
using lm::test::UpdateServer;

using lm::test::probe_program;

using lm::test::eventually;

class UpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kit_ = new ReleaseKit(); }
  static void TearDownTestSuite() {
    delete kit_;
    kit_ = nullptr;
  }

  UpdateTest() {
    fs::create_directories(program_dir());
    std::ofstream(program()) << probe_program("0.4.0");
    fs::permissions(program(), fs::perms(0755));
    app_ = make_app();
  }

  fs::path data_dir() const { return root_ / "data/com.tessan.lumora"; }
  fs::path config_dir() const { return root_ / "config/com.tessan.lumora"; }
  fs::path program_dir() const { return root_ / "bin"; }
  fs::path program() const { return program_dir() / "lm_controller"; }
  fs::path ran_file() const { return root_ / "ran"; }
  fs::path handoff() const { return data_dir() / app::kHostResumeFile; }

  // A fresh start of the program over the same folders; without a protection
  // handle, the user's key file.
  std::unique_ptr<app::App> make_app(std::shared_ptr<platform::DataProtection> protection = nullptr) {
    app::AppConfig c;
    c.data_dir = data_dir();
    c.config_dir = config_dir();
    c.lan_bind_address = "127.0.0.1";
    c.lan_port = 0;
    // An Internet share's sessions go nowhere: only its registration matters here.
    c.internet = InternetRelayConfig{"wss://localhost:1/internet", "127.0.0.1:1", "", 1s, 1s, 1s};
    app::AppPlatform platform;
    platform.protection = protection ? std::move(protection)
                                     : std::make_shared<platform::KeyFileProtection>(platform::Paths(c.data_dir, c.config_dir));
    return std::make_unique<app::App>(rt_, c, platform);
  }
  app::App& app() { return *app_; }

  UpdaterSettings settings() {
    UpdaterSettings s;
    s.config.endpoints = {server_.url("/latest.json")};
    s.config.pubkey = kit_->pubkey();
    s.root_pem = lm::test::test_ca().root_pem;
    s.running_version = "0.4.0";
    s.first_wait = 10ms;
    s.pause = 50ms;
    s.session_retest = 50ms;
    // Generous: a loaded machine (or a sanitizer) slows the TLS handshakes.
    s.request_timeout = 30s;
    s.download_stall = 30s;
    s.install = InstallTarget{program(), std::vector<std::string>{ran_file().string(), "--flag"}, [this] { ++exits_; }};
    return s;
  }

  // Serves a release of `version` whose package holds the probe program.
  void publish(const std::string& version, const std::string& signed_for, const ReleaseKit& signer,
               bool legacy = false) {
    const auto package = kit_->package("lm_controller", probe_program(version));
    published_ = std::string(package.begin(), package.end());
    server_.serve("/pkg.tar.gz", {200, published_});
    server_.serve("/latest.json", {200, lm::test::release_json(version, server_.url("/pkg.tar.gz"),
                                                               signer.sign(package, "version:" + signed_for, legacy))});
  }
  void publish(const std::string& version) { publish(version, version, *kit_); }

  // Cycles of one run: they share what the loop remembers between cycles.
  Result<> cycle() { return cycle(settings()); }
  Result<> cycle(const UpdaterSettings& s) { return block_on(rt_.executor(), check_and_apply_update(app(), s, memory_)); }

  struct Share {
    HostInfo info;
    HostResume resume;
  };
  // A LAN share started and registered as start_host does; none when it fails.
  std::optional<Share> share_waiting_for_a_controller() {
    auto launched = app::launch_host(app(), std::nullopt, false, std::nullopt);
    EXPECT_TRUE(launched.ok()) << launched.error().message();
    if (!launched) return std::nullopt;
    Share share{launched->info, launched->resume};
    auto state = app().state().lock();
    (*state)->host.emplace(std::move(launched->task));
    (*state)->host_info = launched->info;
    (*state)->host_resume = launched->resume;
    return share;
  }

  // A task that runs until it is cancelled, publishing into `status`.
  app::SessionTask idle_session(bool connected) {
    auto [tx, rx] = make_watch(SessionStatus{connected ? "Conectado" : "Aguardando controlador.", connected, "", 0, 0});
    senders_.push_back(tx);
    auto forever = []() -> awaitable<void> {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await timer.async_wait(asio::use_awaitable);
    };
    return app::SessionTask(spawn_task(rt_.executor(), forever(), "idle session"), std::move(rx));
  }
  std::string update_message() {
    auto state = app().state().lock();
    return state ? (*state)->update_message : "poisoned";
  }
  bool applying_update() {
    auto state = app().state().lock();
    return state && (*state)->applying_update;
  }
  std::string log_text() const { return lm::test::read_text(data_dir() / kUpdateLogFile); }
  // The event of each log line; a line not in the log's form shows as "?".
  std::vector<std::string> log_events() const {
    std::vector<std::string> events;
    std::istringstream in(log_text());
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      const bool digits = space > 0 && space != std::string::npos &&
                          line.find_first_not_of("0123456789") == space;
      const std::string version = " version=0.4.0 ";
      events.push_back(digits && line.compare(space, version.size(), version) == 0 ? line.substr(space + version.size())
                                                                                    : "?");
    }
    return events;
  }

  static ReleaseKit* kit_;
  lm::test::TempDir root_;
  Runtime rt_{2, 2};
  UpdateServer server_{rt_.executor()};
  std::unique_ptr<app::App> app_;
  std::atomic<int> exits_ = 0;
  std::string published_;  // the package bytes last published
  std::vector<StatusSender> senders_;
  CycleMemory memory_;
};

inline ReleaseKit* UpdateTest::kit_ = nullptr;

}  // namespace lm::update::test
