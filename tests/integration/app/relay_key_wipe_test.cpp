// The relay key handed from the State down to the WebSocket upgrade, in a
// share and a controller meeting through the relay service: no block the
// program releases still holds it.

#include <latch>
#include <memory>

#include "integration/app/host_fixture.hpp"
#include "support/freed_memory_watch.hpp"
#include "support/relay_service.hpp"

namespace lm::app::test {
namespace {

using lm::test::FreedMemoryWatch;

// Outside the heap, so that the test's own copy is never found.
constexpr char kKey[] = "Wz7-relay_key-for-the-wipe-test-0123456789";

// The service is a stand-in for the relay service on another machine: what
// it keeps of the key is not the program's.
// The latch is shared: a loop thread may still be inside its wait after this
// function has returned.
void unwatch_event_loop(Runtime& runtime, unsigned threads) {
  auto all = std::make_shared<std::latch>(threads);
  for (unsigned i = 0; i < threads; ++i) {
    asio::post(runtime.executor(), [all] {
      lm::test::unwatch_this_thread();
      all->arrive_and_wait();  // holds this thread until every other has taken one
    });
  }
  all->wait();
}

// Beast copies the header value into the request it builds, one block per
// field ("{name}: {value}\r\n" at its end, then alignment), and frees that
// block unwiped when the upgrade ends.
bool is_beast_request_header(const lm::test::Finding& f) {
  return f.before().ends_with("Authorization: Bearer ") && !f.holds_request_line && f.after_size >= 2 &&
         f.after_size < 2 + alignof(std::max_align_t);
}

TEST_F(HostTest, NoCopyOfTheRelayKeyIsReleasedUnwiped) {
  ASSERT_TRUE(FreedMemoryWatch::watches_openssl());
  FreedMemoryWatch watch(kKey);
  Runtime service_runtime{2, 1};
  unwatch_event_loop(service_runtime, 2);
  std::optional<lm::test::RelayService> service;
  {
    lm::test::Unwatched test_copies;
    service.emplace(service_runtime.executor(), std::string(kKey));
  }

  {
    Runtime runtime{4, 4};
    auto c = config();
    c.internet = service->config();
    auto app = make_app(runtime, c);
    (*app->state().lock())->internet_key.emplace(kKey);

    auto info = start(*app, true, true);
    ASSERT_TRUE(info) << info.error().message();
    ASSERT_TRUE(service->wait_connected("host", relay_session_label(DeviceId::parse(info->id)->value())));
    nlohmann::ordered_json connect = {{"address", ""}, {"id", info->id}, {"code", info->code}, {"internet", true}};
    auto connected = lm::test::page_call(*app, "connect_remote", std::move(connect));
    ASSERT_TRUE(connected.ok) << connected.error();
    ASSERT_TRUE(eventually([&] { return lm::test::page_call(*app, "latest_frame").value.is_string(); }));

    EXPECT_TRUE(lm::test::page_call(*app, "disconnect_remote").ok);
    EXPECT_TRUE(lm::test::page_call(*app, "stop_host").ok);
    app.reset();
  }  // the runtime's threads give back the memory they kept for reuse
  service.reset();

  int beast_copies = 0;
  for (const auto& f : watch.findings()) {
    if (is_beast_request_header(f)) {
      ++beast_copies;
    } else {
      ADD_FAILURE() << "released unwiped: a block of " << f.block_size << " bytes, the key after \"" << f.before()
                    << "\"";
    }
  }
  EXPECT_GE(beast_copies, 2) << "the watch sees every upgrade: the share's and the controller's";
}

}  // namespace
}  // namespace lm::app::test
