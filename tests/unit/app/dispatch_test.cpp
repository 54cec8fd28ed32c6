// The page's calls as the window makes them: names, arguments and the
// bridge's failure texts.

#include <future>
#include <system_error>

#include "app/command_args.hpp"
#include "app/state.hpp"
#include "rt/sleep.hpp"
#include "app_fixture.hpp"

namespace lm::app {
namespace {

using test::AppFixture;

class DispatchTest : public AppFixture {};

// The lookup takes names byte for byte: case, a hyphen, camel case and a trailing space each make
// a name unknown. The second loop runs the five commands that work with empty arguments. The other
// four need at least one key and are covered by the refusals below.
TEST_F(DispatchTest, OnlyTheNineExactNamesAreFound) {
  for (const char* name : {"Snapshot", "SNAPSHOT", "latest-frame", "connectRemote", "snapshot ", "", "run"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(name).found);
  }
  EXPECT_EQ(command_not_found_text("Snapshot"), "Command Snapshot not found");
  for (const char* name : {"snapshot", "latest_frame", "stop_host", "disconnect_remote", "show_internet_key"}) {
    SCOPED_TRACE(name);
    auto answer = call(name);
    // The flags are separate steps: the name was known, a reply came, and the reply was a success.
    // An unknown name stops at the first.
    EXPECT_TRUE(answer.found && answer.answered && answer.ok);
  }
}

// One call as raw JSON text with the complete text it must be refused with. The arguments stay
// text because several cases, such as a key given twice or a cut-off object, would be lost if they
// were built as a JSON value.
struct BridgeCase {
  const char* command;
  const char* args;
  const char* answer;
};

class BridgeTextTest : public AppFixture, public ::testing::WithParamInterface<BridgeCase> {};

// Shared body of both tables below. Each case names a known command, so the refusal must come from
// reading its arguments and not from the lookup.
TEST_P(BridgeTextTest, RejectsWithTheBridgeText) {
  const auto& c = GetParam();
  auto answer = call(c.command, c.args);
  ASSERT_TRUE(answer.found);
  // Checked before the text, so that a call dropped without a reply stops here instead of being
  // compared as an empty answer.
  ASSERT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ok);
  // Compared whole, positions included. In {"consent":true,} the key with its quotes fills columns
  // 2 to 10, the colon is 11, `true` is 12 to 15 and the comma 16; the error is reported at the
  // brace, column 17, where another key was due.
  EXPECT_EQ(answer.error(), c.answer);
  // A refused call starts nothing.
  with_state([](State& s) {
    // The fixture starts with no viewer, host or key, so one present now was made by the refused
    // call. This matters for cases like consent true with a bad `internet`, where the first
    // argument alone would allow a start.
    EXPECT_FALSE(s.viewer.has_value());
    EXPECT_FALSE(s.host.has_value());
    EXPECT_FALSE(s.internet_key.has_value());
  });
}

// Here the JSON is well formed but a key is missing, of the wrong type, out of range or repeated.
// Keys are taken one by one in the command's own order, and the first failure ends the call: with
// address, id and code all numbers, only address is named. A coordinate of 70000 is refused
// because a u16 ends at 65535.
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
        BridgeCase{"save_internet_key", R"(["abc"])", "command save_internet_key missing required key key"},
        // A key given twice is refused as the strict reader refuses a field given twice, wherever it is.
        BridgeCase{"start_host", R"({"consent":false,"consent":true})",
                   "invalid args `consent` for command `start_host`: duplicate field `consent`"},
        BridgeCase{"connect_remote", R"({"address":"a:1","id":"123456789","code":"XJ2QK9","code":"AAAAAA"})",
                   "invalid args `code` for command `connect_remote`: duplicate field `code`"},
        BridgeCase{"remote_input", R"({"event":{"type":"move","x":1,"y":2,"type":"ping"}})",
                   "invalid args `event` for command `remote_input`: duplicate field `type`"},
        BridgeCase{"remote_input", R"({"event":{"type":"move","x":1,"x":2,"y":3}})",
                   "invalid args `event` for command `remote_input`: duplicate field `x`"},
        // Keys no command takes are not looked at, twice or not.
        BridgeCase{"save_internet_key", R"({"note":1,"note":2,"key":5})",
                   "invalid args `key` for command `save_internet_key`: invalid type: integer `5`, expected a string"},
        // Escapes are read as the reader reads them, so an escaped key is still the key.
        BridgeCase{"start_host", R"({"consent":true,"\u0063onsent":true})",
                   "invalid args `consent` for command `start_host`: duplicate field `consent`"},
        // A value is judged on its own: the reader's texts carry no position.
        BridgeCase{"remote_input", "{\n\"event\" : {\"type\":\"move\",\"x\":1.5,\"y\":2}}",
                   "invalid args `event` for command `remote_input`: invalid type: floating point `1.5`, expected u16"},
        BridgeCase{"remote_input", R"({"event":{"type":"move","x":1,"y":2,"z":[{"a":[]}]}})",
                   "invalid args `event` for command `remote_input`: unknown field `z`, expected `x` or `y`"}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) {
      // Many cases share a command, so the index is added to keep the names unique, as in
      // start_host_0 and start_host_1. Command names hold just letters and underscores, which
      // googletest accepts in a test name.
      return info.param.command + std::string("_") + std::to_string(info.index);
    });

// Arguments that are not one well-formed JSON value get the strict reader's
// own text, with the position at which it stopped, whichever command is named.
INSTANTIATE_TEST_SUITE_P(
    Syntax, BridgeTextTest,
    ::testing::Values(BridgeCase{"snapshot", "", "EOF while parsing a value at line 1 column 0"},
                      BridgeCase{"stop_host", "{", "EOF while parsing an object at line 1 column 1"},
                      BridgeCase{"start_host", R"({"consent":tru})", "expected ident at line 1 column 15"},
                      BridgeCase{"start_host", R"({"consent":true,})", "trailing comma at line 1 column 17"},
                      BridgeCase{"start_host", R"({"consent":true} {})", "trailing characters at line 1 column 18"},
                      BridgeCase{"start_host", "{\"consent\":\ntrue,\n\"internet\":01}",
                                 "invalid number at line 3 column 13"},
                      BridgeCase{"save_internet_key", R"({"key":"\ud800"})",
                                 "lone leading surrogate in hex escape at line 1 column 14"},
                      BridgeCase{"save_internet_key", "{\"key\":\"a\xFF\"}",
                                 "invalid unicode code point at line 1 column 10"},
                      BridgeCase{"remote_input", R"({"event":{"type":"ping",}})", "trailing comma at line 1 column 25"},
                      BridgeCase{"connect_remote", R"({"address":1e999})", "number out of range at line 1 column 16"}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) {
      // The index starts again at 0 for this table, so start_host_2 is in both; the prefixes
      // Arguments and Syntax keep the full test names apart.
      return info.param.command + std::string("_") + std::to_string(info.index);
    });

// An unknown name reaches the error text, so its length must be bounded there. The test covers a
// name far over the limit and one of 40 characters that must come through unchanged.
TEST_F(DispatchTest, AnUnknownNameIsNamedShortWhateverItsArguments) {
  EXPECT_FALSE(call("Snapshot", "{").found) << "the name is looked up before the arguments are read";
  // 1 << 20 is 1,048,576 bytes, so a text that repeated the name in full would miss the bound
  // below by a wide margin.
  const std::string huge(1 << 20, 'x');
  EXPECT_FALSE(call(huge).found);
  const std::string text = command_not_found_text(huge);
  EXPECT_TRUE(text.starts_with("Command xxxx")) << text;
  // The three bytes are the UTF-8 form of the ellipsis, which marks where the name was cut. The
  // closing words must follow it, so shortening applies to the name and not to the finished
  // sentence.
  EXPECT_TRUE(text.ends_with("\xE2\x80\xA6 not found")) << text;
  EXPECT_LT(text.size(), 512u);
  // A short name stays whole.
  EXPECT_EQ(command_not_found_text(std::string(40, 'y')), "Command " + std::string(40, 'y') + " not found");
}

// A bytes payload has no keys, so the first key a command asks for is the one refused.
// connect_remote needs three texts yet names just `address`, the first in its order.
TEST_F(DispatchTest, BytesPayloadNamesTheFirstKeyTaken) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  struct Case {
    const char* command;
    const char* key;
  };
  for (auto [command, key] : {Case{"remote_input", "event"}, Case{"save_internet_key", "key"},
                              Case{"start_host", "consent"}, Case{"connect_remote", "address"}}) {
    SCOPED_TRACE(command);
    // This overload of page_call passes the bytes as the payload, where the fixture's call()
    // passes JSON text.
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

// The visitor is given the raw JSON text, quotes included, and does no trimming or change of case.
// A leading space or an empty string is refused like an unknown word.
TEST_F(DispatchTest, QualityVisitorTakesExactlyTheTwoTexts) {
  EXPECT_EQ(*quality_variant_visitor(R"("fast")"), Quality::Fast);
  EXPECT_EQ(*quality_variant_visitor(R"("balanced")"), Quality::Balanced);
  for (const char* text : {R"("Fast")", R"("BALANCED")", R"(" fast")", R"("")"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(quality_variant_visitor(text).ok());
  }
}

using Reply = std::pair<bool, nlohmann::ordered_json>;

// Hands one call to the dispatcher's asynchronous path; the future breaks when
// the call is dropped without an answer.
std::future<Reply> call_async(App& app, AsyncCommandBody body) {
  // Both callbacks share this promise, and the local owner goes away on return. If the call is
  // destroyed with neither callback run, the promise dies with it and the future becomes ready
  // with a broken-promise error. That tells a dropped call from one still pending, which would
  // time out.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  // The name is a label here: the body passed in is what runs, not the real start_host. The flag
  // in the reply records which of the two callbacks was used, true for resolve and false for
  // reject.
  Invocation call{"start_host", std::string("{}"),
                  [promise](Answer v) { promise->set_value({true, std::move(v).to_json()}); },
                  [promise](nlohmann::ordered_json v) { promise->set_value({false, std::move(v)}); }};
  spawn_async_command(app, std::move(call), body);
  return future;
}

// A body that throws must still reject the call with the exception's what(), or the page would
// wait without end. The cases cover both standard and Boost errors, thrown at once and after a
// suspension.
TEST_F(DispatchTest, AnAsynchronousBodyThatThrowsIsAnsweredWithTheText) {
  namespace sys = boost::system;
  struct Case {
    const char* name;
    AsyncCommandBody body;
    std::string answer;
  };
  const Case cases[] = {
      {"runtime error", [](App&, Invocation&) -> awaitable<void> {
         // The co_return after the throw is unreachable but needed: it makes the lambda a
         // coroutine. Without it the exception would leave a plain function at the call itself,
         // and not come out of the awaited body.
         throw std::runtime_error("falhou no meio");
         co_return;
       },
       "falhou no meio"},
      {"standard system error", [](App&, Invocation&) -> awaitable<void> {
         // The what() of a system_error joins the given text and the system's own message for the
         // code. The expected value is built from the same arguments, so it does not depend on the
         // platform's wording.
         throw std::system_error(ECONNRESET, std::generic_category(), "ler");
         co_return;
       },
       std::system_error(ECONNRESET, std::generic_category(), "ler").what()},
      // After a suspension, as an operation's own failure would come.
      {"asio system error", [](App&, Invocation&) -> awaitable<void> {
         // The wait makes the body resume from a timer, so the exception is raised after the first
         // run has returned to the runtime, a different path from the two cases above.
         co_await lm::sleep_for(std::chrono::milliseconds(5));
         throw sys::system_error(asio::error::connection_refused);
       },
       sys::system_error(asio::error::connection_refused).what()},
      // The cancellation's code alone is not the runtime cancelling the task.
      {"aborted without cancellation", [](App&, Invocation&) -> awaitable<void> {
         // This is the code a cancelled asio operation reports, but nobody cancelled this task. It
         // must be answered like other errors; if the dispatcher went by the code alone, the call
         // would be dropped in silence.
         co_await lm::sleep_for(std::chrono::milliseconds(5));
         throw sys::system_error(asio::error::operation_aborted);
       },
       sys::system_error(asio::error::operation_aborted).what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto future = call_async(app(), c.body);
    // Ready also covers a dropped call. In that case get() below throws the broken-promise error
    // and the test fails there, so both a hang and a silent drop are caught.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the page waits forever";
    auto [ok, value] = future.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, c.answer);
  }
}

// The counterpart of the aborted case above: here the runtime really cancels the task, and the
// call must be released with neither callback run.
TEST_F(DispatchTest, AnAsynchronousBodyCancelledWithTheRuntimeIsNotAnswered) {
  auto future = call_async(app(), [](App&, Invocation&) -> awaitable<void> { co_await lm::sleep_for(std::chrono::hours(1)); });
  // Gives the body time to start and reach its sleep, so that the shutdown meets a suspended task.
  // The hour-long sleep cannot end by itself within the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The fixture's destructor calls shutdown again after dropping the App, so a second call on the
  // same runtime has to be harmless.
  runtime_.shutdown();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the call was let go";
  // The promise was destroyed unset, so get() throws future_error. A reply of either kind would
  // return a value and fail this line.
  EXPECT_THROW(future.get(), std::future_error) << "answered although the runtime cancelled it";
}

TEST_F(DispatchTest, PoisonedLockAnswersInEveryCommand) {
  // Has to come before poison(): with_state expects a good guard and would fail on the poisoned
  // lock.
  with_state([](State& s) { s.update_message = "before"; });
  poison();
  // All nine commands, with start_host and connect_remote given twice to take both their LAN and
  // Internet paths. The arguments are valid throughout, since a bad one would be refused before
  // the lock is reached and hide the text looked for here.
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
    // The poisoned text must win over the answers these calls would otherwise get, such as "not
    // connected" for the ping or the missing key for the Internet calls.
    EXPECT_EQ(answer.error(), kPoisonedLock);
  }
}

}  // namespace
}  // namespace lm::app
