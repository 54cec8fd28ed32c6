#include "app/commands.hpp"
#include "app/internet_key.hpp"
#include "app/protected_files.hpp"
#include "update/setup.hpp"
#include "update_fixture.hpp"

namespace lm::update::test {
namespace {

// Binds 127.0.0.1:47800, the fixed loopback update endpoint.
class LoopbackChannelTest : public UpdateTest {
 protected:
  UpdateServer fixed_{rt_.executor(), 47800};
};

TEST_F(LoopbackChannelTest, TheMarkerSendsTheCycleToTheLoopbackEndpointOnly) {
  fixed_.serve("/latest.json", {204, ""});
  server_.serve("/latest.json", {204, ""});
  // Without the marker the configured endpoint is asked.
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(server_.requested().size(), 1u);
  EXPECT_TRUE(fixed_.requested().empty());

  // An empty folder is enough; the same root and key still apply.
  fs::create_directories(data_dir() / kLoopbackMarker);
  auto s = settings();
  s.loopback_endpoint = UpdaterSettings{}.loopback_endpoint;
  ASSERT_TRUE(cycle(s).ok());
  EXPECT_EQ(fixed_.requested(), std::vector<std::string>{"/latest.json"});
  EXPECT_EQ(server_.requested().size(), 1u);
  EXPECT_EQ(update_message(), kUpToDate);

  const auto package = kit_->package("lm_controller", probe_program("0.5.0"));
  fixed_.serve("/p.tar.gz", {200, std::string(package.begin(), package.end())});
  ReleaseKit stranger;
  fixed_.serve("/latest.json", {200, lm::test::release_json("0.5.0", fixed_.url("/p.tar.gz"),
                                                             stranger.sign(package, "version:0.5.0"))});
  auto refused = cycle(s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the package was signed with another key than the update public key");

  // Deleting the marker takes effect at the next cycle.
  fs::remove(data_dir() / kLoopbackMarker);
  ASSERT_TRUE(cycle(s).ok());
  EXPECT_EQ(server_.requested().size(), 2u);
}

TEST_F(LoopbackChannelTest, SetupLoadsTheKeyResumesAndStartsTheUpdater) {
  fixed_.serve("/latest.json", {204, ""});
  fs::create_directories(data_dir() / kLoopbackMarker);
  auto s = settings();
  s.loopback_endpoint = UpdaterSettings{}.loopback_endpoint;
  s.pause = 1h;  // the detached loop then sleeps, untouched, until the runtime goes
  setup_app(app(), s);
  EXPECT_EQ(log_events().front(), "startup");
  ASSERT_TRUE(eventually([&] { return update_message() == kUpToDate; }));
  auto state = app().state().lock();
  EXPECT_FALSE((*state)->internet_key.has_value());
  EXPECT_FALSE((*state)->host.has_value());
}

TEST_F(UpdateTest, SetupResumesAnInternetShareWithTheSavedKey) {
  server_.serve("/latest.json", {204, ""});
  const std::string key(40, 'k');
  ASSERT_TRUE(app::save_internet_key(app(), SecretText(key)).ok());
  HostResume record;
  record.seed[0] = 7;
  record.id = "987 654 321";
  record.code = "QRSTVW";
  record.internet = true;
  ASSERT_TRUE(app::save_host_resume(app(), handoff(), record).ok());

  app_ = make_app();  // the next start
  auto s = settings();
  s.pause = 1h;  // the detached loop then sleeps, untouched, until the runtime goes
  setup_app(app(), s);
  {
    auto state = app().state().lock();
    ASSERT_TRUE((*state)->internet_key.has_value());
    ASSERT_TRUE((*state)->host.has_value());
    EXPECT_EQ((*state)->host_info->id, "987 654 321");
    EXPECT_EQ((*state)->host_info->code, "QRSTVW");
    EXPECT_TRUE((*state)->host_info->internet);
    EXPECT_EQ((*state)->host_resume, record);
  }
  EXPECT_EQ(log_events(), (std::vector<std::string>{"startup", "host-resumed-after-update"}));
  ASSERT_TRUE(eventually([&] { return update_message() == kUpToDate; }));
}

TEST_F(UpdateTest, SetupWithoutAUsableSavedKeyLeavesItAbsentAndShowsNothing) {
  auto s = settings();
  s.first_wait = 1h;  // no cycle sets a message meanwhile
  std::vector<std::unique_ptr<app::App>> earlier;  // their loops sleep until the runtime goes
  for (bool key_file : {false, true}) {
    if (key_file) std::ofstream(data_dir() / app::kInternetKeyFile) << "not a protected key";
    earlier.push_back(std::exchange(app_, make_app()));  // the next start
    setup_app(app(), s);
    auto state = app().state().lock();
    EXPECT_FALSE((*state)->internet_key.has_value()) << key_file;
    EXPECT_EQ((*state)->update_message, "") << key_file;
    EXPECT_FALSE((*state)->host.has_value()) << key_file;
  }
}

}  // namespace
}  // namespace lm::update::test
