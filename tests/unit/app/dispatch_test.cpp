// The page's calls as the window makes them: names, arguments and the
// bridge's failure texts.

#include "app/command_args.hpp"
#include "app/state.hpp"
#include "app_fixture.hpp"

namespace lm::app {
namespace {

using test::AppFixture;

class DispatchTest : public AppFixture {};

TEST_F(DispatchTest, OnlyTheNineExactNamesAreFound) {
  for (const char* name : {"Snapshot", "SNAPSHOT", "latest-frame", "connectRemote", "snapshot ", "", "run"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(name).found);
  }
  EXPECT_EQ(command_not_found_text("Snapshot"), "Command Snapshot not found");
  for (const char* name : {"snapshot", "latest_frame", "stop_host", "disconnect_remote", "show_internet_key"}) {
    SCOPED_TRACE(name);
    auto answer = call(name);
    EXPECT_TRUE(answer.found && answer.answered && answer.ok);
  }
}

struct BridgeCase {
  const char* command;
  const char* args;
  const char* answer;
};

class BridgeTextTest : public AppFixture, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(BridgeTextTest, RejectsWithTheBridgeText) {
  const auto& c = GetParam();
  auto answer = call(c.command, c.args);
  ASSERT_TRUE(answer.found);
  ASSERT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), c.answer);
  // A refused call starts nothing.
  with_state([](State& s) {
    EXPECT_FALSE(s.viewer.has_value());
    EXPECT_FALSE(s.host.has_value());
    EXPECT_FALSE(s.internet_key.has_value());
  });
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BridgeTextTest,
    ::testing::Values(
        BridgeCase{"start_host", "{}", "command start_host missing required key consent"},
        // Present but null is not missing.
        BridgeCase{"start_host", R"({"consent":null})",
                   "invalid args `consent` for command `start_host`: invalid type: null, expected a boolean"},
        BridgeCase{"start_host", R"({"consent":"yes"})",
                   "invalid args `consent` for command `start_host`: invalid type: string \"yes\", expected a boolean"},
        BridgeCase{"start_host", R"({"consent":true,"internet":1})",
                   "invalid args `internet` for command `start_host`: invalid type: integer `1`, expected a boolean"},
        BridgeCase{"save_internet_key", "{}", "command save_internet_key missing required key key"},
        BridgeCase{"save_internet_key", R"({"key":5})",
                   "invalid args `key` for command `save_internet_key`: invalid type: integer `5`, expected a string"},
        BridgeCase{"remote_input", "{}", "command remote_input missing required key event"},
        BridgeCase{"remote_input", R"({"event":{"type":"Jump"}})",
                   "invalid args `event` for command `remote_input`: unknown variant `Jump`, expected one of `move`, "
                   "`button`, `scroll`, `key`, `text`, `release`, `ping`, `close`"},
        BridgeCase{"remote_input", R"({"event":{"type":"move","x":70000,"y":1}})",
                   "invalid args `event` for command `remote_input`: invalid value: integer `70000`, expected u16"},
        BridgeCase{"remote_input", R"({"Event":{"type":"ping"}})", "command remote_input missing required key event"},
        BridgeCase{"connect_remote", R"({"id":"123456789","code":"XJ2QK9"})",
                   "command connect_remote missing required key address"},
        BridgeCase{"connect_remote", R"({"address":"a:1","code":"XJ2QK9"})",
                   "command connect_remote missing required key id"},
        BridgeCase{"connect_remote", R"({"address":"a:1","id":"123456789"})",
                   "command connect_remote missing required key code"},
        // Taken in the table's order: the first failing key is the one named.
        BridgeCase{"connect_remote", R"({"address":1,"id":2,"code":3})",
                   "invalid args `address` for command `connect_remote`: invalid type: integer `1`, expected a string"},
        BridgeCase{"connect_remote", R"({"address":"a:1","id":"123456789","code":"XJ2QK9","quality":"Balanced"})",
                   "invalid args `quality` for command `connect_remote`: unknown variant `Balanced`, expected `fast` "
                   "or `balanced`"},
        BridgeCase{"connect_remote", R"({"address":"a:1","id":"123456789","code":"XJ2QK9","quality":2})",
                   "invalid args `quality` for command `connect_remote`: invalid type: integer `2`, expected variant "
                   "identifier"},
        BridgeCase{"connect_remote", R"({"address":"a:1","id":"123456789","code":"XJ2QK9","internet":"true"})",
                   "invalid args `internet` for command `connect_remote`: invalid type: string \"true\", expected a "
                   "boolean"},
        // Keys are taken as written: no change of case applies.
        BridgeCase{"connect_remote", R"({"Address":"a:1","id":"123456789","code":"XJ2QK9"})",
                   "command connect_remote missing required key address"},
        // Arguments that are not an object have no keys.
        BridgeCase{"save_internet_key", R"(["abc"])", "command save_internet_key missing required key key"}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) {
      return info.param.command + std::string("_") + std::to_string(info.index);
    });

TEST_F(DispatchTest, BytesPayloadNamesTheFirstKeyTaken) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  struct Case {
    const char* command;
    const char* key;
  };
  for (auto [command, key] : {Case{"remote_input", "event"}, Case{"save_internet_key", "key"},
                              Case{"start_host", "consent"}, Case{"connect_remote", "address"}}) {
    SCOPED_TRACE(command);
    auto answer = test::page_call(app(), command, bytes);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.error(), std::string("command ") + command + " expected a value for key " + key +
                                  " but the IPC call used a bytes payload");
  }
  // A command that takes no key never looks at the payload.
  auto answer = test::page_call(app(), "stop_host", bytes);
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
}

TEST_F(DispatchTest, QualityVisitorTakesExactlyTheTwoTexts) {
  using Json = nlohmann::ordered_json;
  EXPECT_EQ(*quality_variant_visitor(Json("fast")), Quality::Fast);
  EXPECT_EQ(*quality_variant_visitor(Json("balanced")), Quality::Balanced);
  for (const char* text : {"Fast", "BALANCED", " fast", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(quality_variant_visitor(Json(text)).ok());
  }
}

TEST_F(DispatchTest, PoisonedLockAnswersInEveryCommand) {
  with_state([](State& s) { s.update_message = "before"; });
  poison();
  const struct {
    const char* command;
    const char* args;
  } calls[] = {
      {"snapshot", "{}"},
      {"latest_frame", "{}"},
      {"remote_input", R"({"event":{"type":"ping"}})"},
      {"stop_host", "{}"},
      {"disconnect_remote", "{}"},
      {"show_internet_key", "{}"},
      {"save_internet_key", R"({"key":"0123456789abcdef0123456789abcdef"})"},
      {"start_host", R"({"consent":true})"},
      {"start_host", R"({"consent":true,"internet":true})"},
      {"connect_remote", R"({"address":"127.0.0.1:9","id":"123456789","code":"XJ2QK9"})"},
      {"connect_remote", R"({"address":"","id":"123456789","code":"XJ2QK9","internet":true})"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.command);
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.error(), kPoisonedLock);
  }
}

}  // namespace
}  // namespace lm::app
