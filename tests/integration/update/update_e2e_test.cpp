// The whole update with the real program: started with a LAN share running
// and the test marker present, it finds a newer release at the loopback
// endpoint, installs it, and the new program comes back with the same share.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "crypto/identity.hpp"
#include "link/relay_client.hpp"
#include "session/handshake.hpp"
#include "session/session_status.hpp"
#include "support/xvfb.hpp"
#include "update_fixture.hpp"

extern char** environ;

namespace lm::update::test {
namespace {

const fs::path kBuilt = LM_E2E_PROGRAM;
const fs::path kDeployment = LM_E2E_DEPLOYMENT;
constexpr std::string_view kNewBuildMark = "\nLUMORA-E2E-BUILD-0.5.0\n";

pid_t start_program(const fs::path& program, const std::vector<std::string>& env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("DISPLAY=") && !entry.starts_with("XDG_")) env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  // The test's own servers stay with the test: the program and its helpers get no descriptor
  // beyond the three standard ones, as when a person starts it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The process running `program`, other than `except`.
pid_t find_process(const fs::path& program, pid_t except) {
  std::error_code ec;
  for (auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "exe", link_ec) == program && std::stoi(name) != except) return std::stoi(name);
  }
  return -1;
}

class UpdateEndToEnd : public UpdateTest {};

TEST_F(UpdateEndToEnd, TheProgramUpdatesItselfAndKeepsItsShare) {
  if (!lm::test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
  auto display = lm::test::Xvfb::start();
  ASSERT_TRUE(display);

  // The program as installed, with a LAN share handed over by an earlier update.
  fs::copy_file(kBuilt, program(), fs::copy_options::overwrite_existing);
  HostResume record;
  for (std::size_t i = 0; i < record.seed.size(); ++i) record.seed[i] = static_cast<std::uint8_t>(200 - i);
  record.id = "314 159 265";
  record.code = "K7M2Q9";
  record.internet = false;
  ASSERT_TRUE(local_data_dir(app()).ok());
  ASSERT_TRUE(app::save_host_resume(app(), handoff(), record).ok());
  fs::create_directories(data_dir() / kLoopbackMarker);

  // The newer release: the same program, marked so its replacement can be seen.
  std::string new_build = lm::test::read_text(kBuilt);
  new_build += kNewBuildMark;
  ReleaseKit maker(kDeployment / "update.pub", kDeployment / "update.key");
  const auto package = maker.package("lm_controller", new_build);
  UpdateServer endpoint(rt_.executor(), 47800, lm::test::read_text(kDeployment / "server.pem"),
                        lm::test::read_text(kDeployment / "server.key"));
  endpoint.serve("/pkg.tar.gz", {200, std::string(package.begin(), package.end())});
  endpoint.serve("/latest.json", {200, lm::test::release_json("0.5.0", endpoint.url("/pkg.tar.gz"),
                                                               maker.sign(package, "version:0.5.0"))});

  const pid_t old_program =
      start_program(program(), {"DISPLAY=" + display->display(), "XDG_DATA_HOME=" + (root_.path() / "data").string(),
                                "XDG_CONFIG_HOME=" + (root_.path() / "config").string()});
  ASSERT_GT(old_program, 0);

  // It ends with code 0 once the new one has been started.
  int status = -1;
  ASSERT_TRUE(eventually([&] { return ::waitpid(old_program, &status, WNOHANG) == old_program; }, 90s)) << log_text();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  endpoint.serve("/latest.json", {204, ""});  // the new program is the newest
  EXPECT_EQ(lm::test::read_text(program()), new_build);

  const std::vector<std::string> expected = {"startup", "host-resumed-after-update", "install-start target=0.5.0",
                                             "startup", "host-resumed-after-update"};
  ASSERT_TRUE(eventually([&] { return log_events() == expected; }, 30s)) << log_text();
  const pid_t new_program = find_process(program(), old_program);
  ASSERT_GT(new_program, 0);
  EXPECT_FALSE(fs::exists(handoff()));

  // A controller meets the share on port 47799 with the same ID and code, and
  // sees the same host identity.
  const auto identity = signing_key_from_seed(record.seed);
  const std::string expected_fingerprint = key_fingerprint(identity.public_key());
  auto meet = [&]() -> awaitable<Result<std::string>> {
    auto id = DeviceId::parse(record.id);
    auto stream = co_await connect_lan_relay("127.0.0.1:47799", relay_session_label(id->value()));
    if (!stream) co_return unexpected(stream.error());
    Secret<32> seed;
    seed[0] = 1;
    auto controller = signing_key_from_seed(seed);
    auto outcome = co_await controller_handshake(*stream, controller, record.code, rt_.blocking_pool());
    if (!outcome) co_return unexpected(outcome.error());
    co_return outcome->fingerprint;
  };
  auto seen = block_on(rt_.executor(), meet());
  ASSERT_TRUE(seen.ok()) << seen.error().message();
  EXPECT_EQ(*seen, expected_fingerprint);

  ::kill(new_program, SIGTERM);
  EXPECT_TRUE(eventually([&] { return find_process(program(), old_program) != new_program; }, 20s));
}

}  // namespace
}  // namespace lm::update::test
