/*
 * Checks the relay client against a real relay server, a scripted listener and a closed port, all
 * on 127.0.0.1. The tests spawn the server side on the fixture's runtime and drive the client from
 * the test thread with block_on, one step at a time. Listeners bind port 0, and the port the
 * system chose goes into the relay address.
 */
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include "link_test_support.hpp"
#include "relay/relay_server.hpp"
#include "rt/task.hpp"

namespace lm::test {
namespace {

using asio::ip::tcp;

class LanRelayClientTest : public ::testing::Test {
 protected:
  Runtime runtime_{2, 1};
  Executor ex_ = runtime_.executor();
};

TEST_F(LanRelayClientTest, BothEndsMeetThroughTheRelayAndPeerBytesComeFirst) {
  tcp::acceptor listener(ex_, {asio::ip::make_address("127.0.0.1"), 0});
  const auto relay = "127.0.0.1:" + std::to_string(listener.local_endpoint().port());
  // The lambda captures nothing and takes the acceptor as a parameter, which lives in the
  // coroutine frame; a capture would die with the temporary closure at the end of this statement.
  auto server = spawn_task(ex_, [](tcp::acceptor l) -> awaitable<void> {
    co_await run_relay_server(std::move(l), new_relay_registry());
  }(std::move(listener)));

  // The key plays no part on the LAN.
  auto host = block_on(ex_, connect_relay(relay, "kestro-v1-42", std::nullopt, RelayRole::host));
  ASSERT_TRUE(host.ok()) << host.error().message();
  ASSERT_FALSE(block_on(ex_, write_text(*host, "hello from host")));
  auto viewer = block_on(ex_, connect_relay(relay, "kestro-v1-42", SecretText(std::string(8, 'k')), RelayRole::controller));
  ASSERT_TRUE(viewer.ok()) << viewer.error().message();
  EXPECT_EQ(block_on(ex_, read_text(*viewer, 15)), "hello from host");
  ASSERT_FALSE(block_on(ex_, write_text(*viewer, "reply")));
  EXPECT_EQ(block_on(ex_, read_text(*host, 5)), "reply");
}

// A scripted relay that answers the line with fixed bytes and closes.
awaitable<void> answer_once(tcp::acceptor& listener, std::string reply) {
  auto [ec, socket] = co_await listener.async_accept(use_tuple);
  if (ec) co_return;
  char line[64];
  // Closing a socket with unread input can reset the connection and lose the reply, so the request
  // is read first.
  co_await socket.async_read_some(asio::buffer(line), use_tuple);
  co_await asio::async_write(socket, asio::buffer(reply), use_tuple);
}

TEST_F(LanRelayClientTest, RepliesOtherThanOkAreRefusals) {
  // Three bytes other than OK and a newline are a refusal; a stream that ends sooner, after two
  // bytes or none, is an early eof.
  const std::pair<std::string, std::string> cases[] = {
      {"OK\r", "o relay recusou a sala"},
      {"NO\n", "o relay recusou a sala"},
      {"OK", "early eof"},
      {"", "early eof"},
  };
  for (const auto& [reply, error] : cases) {
    tcp::acceptor listener(ex_, {asio::ip::make_address("127.0.0.1"), 0});
    const auto relay = "127.0.0.1:" + std::to_string(listener.local_endpoint().port());
    auto server = spawn_task(ex_, answer_once(listener, reply));
    auto connected = block_on(ex_, connect_lan_relay(relay, "room"));
    ASSERT_FALSE(connected.ok()) << reply;
    EXPECT_EQ(connected.error().message(), error) << reply;
    // answer_once holds the listener by reference, so it must finish before this iteration
    // destroys it.
    ASSERT_TRUE(server.wait_finished(std::chrono::seconds(5)));
  }
}

TEST_F(LanRelayClientTest, FailedConnectNamesTheRelayAndKeepsTheCause) {
  const ClosedPort closed(ex_);
  const auto port = closed.text();
  for (std::string relay : {"127.0.0.1:" + port, "WSS://127.0.0.1:" + port, "https://127.0.0.1:" + port}) {
    auto connected = block_on(ex_, connect_relay(relay, "room", SecretText(std::string(40, 'k')), RelayRole::controller));
    ASSERT_FALSE(connected.ok()) << relay;
    // The address is quoted as given, upper-case scheme included.
    EXPECT_EQ(connected.error().message(), "falha ao conectar ao relay em " + relay);
    EXPECT_NE(connected.error().cause(), nullptr);
  }
}

}  // namespace
}  // namespace lm::test
