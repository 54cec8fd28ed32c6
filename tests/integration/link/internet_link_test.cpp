/*
 * Drives connect_relay through real TLS WebSocket connections against a relay service running in
 * the test process, and checks the transports it returns and the messages it fails with. The base
 * fixture owns the runtime, the service and blocking wrappers, so each test body reads as plain
 * sequential code while the coroutines run on the runtime's executor. A host has to be connected
 * before a controller is accepted under the same label, which fixes the order of calls in the
 * paired tests. Later fixtures start with a connected host, or replace the service with a scripted
 * one that sends a raw frame and stalls.
 */
#include <gtest/gtest.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <numeric>
#include <thread>

#include "link_test_support.hpp"
#include "support/relay_service.hpp"
#include "support/refusal_texts.hpp"
#include "support/test_ca.hpp"
#include "rt/task.hpp"

namespace lm::test {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

const std::string kKey(40, 'K');
// Becomes the last segment of the request path, after the role, and pairs a host with its
// controller.
const std::string kLabel = "kestro-v1-7";

class InternetLinkTest : public ::testing::Test {
 protected:
  // An empty relay means the service's own URL and an absent config means the service's own
  // config, so a plain call uses the built-in URL, the case in which the fallback address applies.
  Result<Transport> connect(RelayRole role, std::string relay = {}, std::optional<InternetRelayConfig> config = {}) {
    return block_on(ex_, connect_relay(relay.empty() ? service_.url() : relay, kLabel, SecretText(kKey), role,
                                       config.value_or(service_.config())));
  }
  // Both ends connected through the service.
  std::pair<Transport, Transport> pair() {
    // The host goes first because the service refuses a controller whose label has no host.
    auto host = connect(RelayRole::host);
    EXPECT_TRUE(host.ok()) << host.error().message();
    auto viewer = connect(RelayRole::controller);
    EXPECT_TRUE(viewer.ok()) << viewer.error().message();
    return {std::move(*host), std::move(*viewer)};
  }
  std::string read(Transport& t, std::size_t n) { return block_on(ex_, read_text(t, n)); }
  bool ended(Transport& t) { return block_on(ex_, at_end(t)); }

  // Declaration order matters: the executor comes from the runtime and the service runs on it, and
  // reverse destruction takes the service down before the runtime.
  Runtime runtime_{2, 1};
  Executor ex_ = runtime_.executor();
  RelayService service_{ex_, kKey};
};

TEST_F(InternetLinkTest, BearerKeyReachesTheServiceAndBytesCrossBothWays) {
  auto [host, viewer] = pair();
  // One entry per connection, in the order pair() makes them: host, then controller.
  EXPECT_EQ(service_.authorizations(), (std::vector<std::string>{"Bearer " + kKey, "Bearer " + kKey}));
  EXPECT_EQ(service_.targets(), (std::vector<std::string>{"/internet/host/" + kLabel, "/internet/controller/" + kLabel}));
  // Writes return an error that tests false on success, hence ASSERT_FALSE here.
  ASSERT_FALSE(block_on(ex_, write_text(host, "from host")));
  EXPECT_EQ(read(viewer, 9), "from host");
  ASSERT_FALSE(block_on(ex_, write_text(viewer, "from viewer")));
  EXPECT_EQ(read(host, 11), "from viewer");
}

TEST_F(InternetLinkTest, TrailingSlashesAreDropped) {
  auto host = connect(RelayRole::host, service_.url() + "//");
  ASSERT_TRUE(host.ok()) << host.error().message();
  EXPECT_EQ(service_.targets().back(), "/internet/host/" + kLabel);
}

TEST_F(InternetLinkTest, LargeWriteCrossesAsMessagesOfAtMostSixteenKiB) {
  auto [host, viewer] = pair();
  std::string frame(70'000, '\0');
  // The cast keeps the low byte, so index 37 gives 259 and stores 3. The pattern takes on every
  // byte value, zero included.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 7);
  ASSERT_FALSE(block_on(ex_, write_text(host, frame)));
  EXPECT_EQ(read(viewer, frame.size()), frame);
  auto sizes = service_.message_sizes("host", kLabel);
  // 70,000 bytes fill four messages of 16,384 (65,536 in all) and leave 4,464, so at least five
  // are needed.
  EXPECT_GE(sizes.size(), 5u);
  // The sizes must add up to the payload exactly, so nothing is sent twice or wrapped in extra
  // bytes.
  EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}), frame.size());
  for (auto size : sizes) EXPECT_LE(size, 16'384u);
}

TEST_F(InternetLinkTest, RefusalStatusesGiveTheirTextsWithoutFallback) {
  for (auto [status, text] : test::kRefusalTexts) {
    service_.answer_with(status);
    // Counted before the attempt, so that the check below sees just the requests this status
    // caused.
    auto before = service_.targets().size();
    // The relay is the built-in URL, so a failure without an answer would fall back.
    auto connected = connect(RelayRole::host);
    ASSERT_FALSE(connected.ok()) << status;
    EXPECT_EQ(connected.error().message(), text);
    EXPECT_EQ(service_.targets().size(), before + 1) << "no second request for " << status;
  }
}

TEST_F(InternetLinkTest, ServicePairingRulesReachTheClient) {
  EXPECT_EQ(connect(RelayRole::controller).error().message(), "Hospedeiro nao esta compartilhando pela Internet.");
  auto host = connect(RelayRole::host);
  ASSERT_TRUE(host.ok());
  // The first host is still held in a local here, so its label is taken.
  EXPECT_EQ(connect(RelayRole::host).error().message(), "ID ocupado ou sessao em andamento; aguarde.");
  // Same length as the right key, so only the content differs.
  auto wrong_key = block_on(ex_, connect_relay(service_.url(), kLabel, SecretText(std::string(40, 'x')), RelayRole::host,
                                               service_.config()));
  EXPECT_EQ(wrong_key.error().message(), "Chave do kestro Internet recusada.");
}

TEST_F(InternetLinkTest, FallbackAddressServesOnlyTheBuiltInUrl) {
  auto config = service_.config();
  const ClosedPort closed(ex_);
  config.url = "wss://localhost:" + closed.text() + "/internet";
  // The relay equals config.url, whose port is closed, so the connection can only succeed through
  // the fallback address left in the service's config.
  auto via_fallback = connect(RelayRole::host, config.url, config);
  ASSERT_TRUE(via_fallback.ok()) << via_fallback.error().message();
  EXPECT_EQ(service_.targets().back(), "/internet/host/" + kLabel);

  // One extra slash makes the text differ from config.url, and that is enough to rule out the
  // fallback. The host above is still connected, so a controller that did fall back would be let
  // in and fail this test.
  auto other_base = connect(RelayRole::controller, config.url + "/", config);
  ASSERT_FALSE(other_base.ok());
  EXPECT_EQ(other_base.error().message(), "Nao foi possivel estabelecer HTTPS com o servidor Internet.");
}

TEST_F(InternetLinkTest, SilentServersAreBoundedInTime) {
  // Accepts connections and never answers.
  tcp::acceptor silent(ex_, {asio::ip::make_address("127.0.0.1"), 0});
  // Port 0 let the system choose. The listening socket completes TCP connections without an accept
  // call, so clients get stuck in the TLS handshake.
  const auto silent_port = std::to_string(silent.local_endpoint().port());
  auto config = service_.config();
  config.attempt_limit = 300ms;
  config.fallback_connect_limit = 300ms;
  config.fallback_handshake_limit = 300ms;
  const auto silent_url = "wss://localhost:" + silent_port + "/internet";
  const ClosedPort closed(ex_);
  const auto dead = closed.text();

  // This URL is not config.url, so the attempt limit alone decides the result.
  auto timed_out = connect(RelayRole::host, silent_url, config);
  EXPECT_EQ(timed_out.error().message(), "Servidor Internet nao respondeu.");

  // Now the built-in URL is dead and the fallback connects but stays silent, which exercises the
  // handshake limit instead.
  config.url = "wss://localhost:" + dead + "/internet";
  config.fallback_addr = "127.0.0.1:" + silent_port;
  auto silent_fallback = connect(RelayRole::host, config.url, config);
  EXPECT_EQ(silent_fallback.error().message(), "Nao foi possivel estabelecer HTTPS com o servidor Internet.");

  config.fallback_addr = "127.0.0.1:" + dead;
  auto no_fallback = connect(RelayRole::host, config.url, config);
  EXPECT_EQ(no_fallback.error().message(), "Servidor Internet indisponivel; verifique sua conexao.");
}

TEST_F(InternetLinkTest, UntrustedCertificateIsRefused) {
  auto config = service_.config();
  config.root_pem = test_ca().server_cert_pem;  // not a root
  // The added slash keeps the fallback out, so the error comes from the direct attempt.
  auto connected = connect(RelayRole::host, service_.url() + "/", config);
  ASSERT_FALSE(connected.ok());
  EXPECT_EQ(connected.error().message(), "Nao foi possivel estabelecer HTTPS com o servidor Internet.");
}

// Starts each test with a connected host. It is optional so that a test can drop the connection
// midway by resetting it.
class BridgeTest : public InternetLinkTest {
 protected:
  void SetUp() override {
    auto connected = connect(RelayRole::host);
    ASSERT_TRUE(connected.ok()) << connected.error().message();
    host_.emplace(std::move(*connected));
    // Sends are addressed by role and label, so the service must have registered the host first.
    ASSERT_TRUE(service_.wait_connected("host", kLabel));
  }
  std::optional<Transport> host_;
};

TEST_F(BridgeTest, LargestMessageIsDeliveredWholeAndPingsChangeNothing) {
  // Exactly the limit: one byte more is the oversized case in the next test.
  std::string largest(2'101'248, 'm');
  largest.back() = 'z';
  ASSERT_TRUE(service_.send_ping("host", kLabel));
  ASSERT_TRUE(service_.send_binary("host", kLabel, largest));
  // An empty message must not read as the end of the stream; "next" still has to arrive.
  ASSERT_TRUE(service_.send_binary("host", kLabel, ""));
  ASSERT_TRUE(service_.send_ping("host", kLabel));
  ASSERT_TRUE(service_.send_binary("host", kLabel, "next"));
  EXPECT_EQ(read(*host_, largest.size()), largest);
  EXPECT_EQ(read(*host_, 4), "next");
}

TEST_F(BridgeTest, OversizedTextOrCloseEndsTheStreamAfterBufferedBytes) {
  // A null send pointer selects send_close, which takes no payload.
  const struct {
    const char* name;
    bool (RelayService::*send)(const std::string&, const std::string&, std::string);
    std::string payload;
  } enders[] = {
      {"oversized", &RelayService::send_binary, std::string(2'101'249, 'x')},
      {"text", &RelayService::send_text, "hello"},
      {"close", nullptr, {}},
  };
  for (const auto& ender : enders) {
    SCOPED_TRACE(ender.name);
    // The first round uses the host from the fixture; later rounds reconnect, because each one
    // ends by resetting it.
    if (!host_) SetUp();
    ASSERT_TRUE(service_.send_binary("host", kLabel, "kept"));
    ASSERT_TRUE(ender.send ? (service_.*ender.send)("host", kLabel, ender.payload)
                           : service_.send_close("host", kLabel));
    EXPECT_EQ(read(*host_, 4), "kept");
    EXPECT_TRUE(ended(*host_));
    // Writes now fail: the bridge is gone.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(block_on(ex_, write_text(*host_, "x")));
    host_.reset();
    // The service notices the drop before the label can be reused.
    for (int i = 0; i < 200 && service_.wait_connected("host", kLabel, 0ms); ++i) std::this_thread::sleep_for(10ms);
  }
}

// Shutdown ends only the sending side: what the peer sends still arrives
// until the peer lets go.
TEST_F(BridgeTest, ShutdownSendsEarlierWritesFirstAndKeepsReceiving) {
  auto viewer = connect(RelayRole::controller);
  ASSERT_TRUE(viewer.ok());
  ASSERT_FALSE(block_on(ex_, write_text(*host_, "last words")));
  ASSERT_FALSE(block_on(ex_, host_->shutdown()));
  EXPECT_EQ(read(*viewer, 10), "last words");
  ASSERT_FALSE(block_on(ex_, write_text(*viewer, "reply")));
  EXPECT_EQ(read(*host_, 5), "reply");
  { auto dropped = std::move(*viewer); }
  // Moving the viewer into a scoped local destroyed its connection, and the host's stream ends
  // only now.
  EXPECT_TRUE(ended(*host_));
}

// No shutdown is called first; the viewer seeing its end proves that destruction alone is enough.
TEST_F(BridgeTest, DroppingTheStreamClosesTheWebSocket) {
  auto viewer = connect(RelayRole::controller);
  ASSERT_TRUE(viewer.ok());
  host_.reset();
  EXPECT_TRUE(ended(*viewer));
}

// A service that sends "kept", then the raw bytes of one frame, then neither
// reads nor closes the connection.
awaitable<void> frame_then_stall(tcp::acceptor& listener, asio::ssl::context& tls, std::vector<std::uint8_t> frame) {
  namespace beast = boost::beast;
  auto [ec, socket] = co_await listener.async_accept(use_tuple);
  if (ec) co_return;
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(socket), tls);
  auto [tls_ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, use_tuple);
  if (tls_ec) co_return;
  auto [accept_ec] = co_await ws.async_accept(use_tuple);
  if (accept_ec) co_return;
  // A text message would itself end the client's stream, so "kept" has to go out as binary.
  ws.binary(true);
  co_await ws.async_write(asio::buffer("kept", 4), use_tuple);
  // Written to the TLS layer, below the WebSocket, so the bytes go out unframed and can announce a
  // payload that never follows.
  co_await asio::async_write(ws.next_layer(), asio::buffer(frame), use_tuple);
  // Keeps the connection open well past the 5 seconds the test waits, so the client must end the
  // stream on its own.
  asio::steady_timer stall(co_await asio::this_coro::executor, 30s);
  co_await stall.async_wait(use_tuple);
}

struct StallCase {
  const char* name;
  std::vector<std::uint8_t> frame;
};

class StalledService : public InternetLinkTest, public testing::WithParamInterface<StallCase> {};

TEST_P(StalledService, EndsTheStreamAtOnce) {
  asio::ssl::context tls(asio::ssl::context::tls_server);
  tls.use_certificate_chain(asio::buffer(test_ca().server_cert_pem));
  tls.use_private_key(asio::buffer(test_ca().server_key_pem), asio::ssl::context::pem);
  tcp::acceptor listener(ex_, {asio::ip::make_address("127.0.0.1"), 0});
  auto config = service_.config();
  config.url = "wss://localhost:" + std::to_string(listener.local_endpoint().port()) + "/internet";
  auto server = spawn_task(ex_, frame_then_stall(listener, tls, GetParam().frame));

  auto connected = connect(RelayRole::host, config.url, config);
  ASSERT_TRUE(connected.ok()) << connected.error().message();
  // Shared with the reader, so the string stays valid if the test gives up while the coroutine is
  // still running.
  auto seen = std::make_shared<std::string>();
  auto reader = spawn_task(ex_, [](Transport t, std::shared_ptr<std::string> out) -> awaitable<void> {
    auto kept = co_await read_text(t, 4);
    auto ended = co_await at_end(t);
    *out = kept + (ended ? "|end" : "");
  }(std::move(*connected), seen));
  ASSERT_TRUE(reader.wait_finished(5s));
  EXPECT_EQ(*seen, "kept|end");
  // The server coroutine holds references to the listener and TLS context, so it must finish
  // before those locals are destroyed.
  server.cancel();
  EXPECT_TRUE(server.wait_finished(5s));
}

// The oversize frame is a bare header, so the client has to refuse it from the announced length.
// The names become part of the test names and must stay alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Frames, StalledService,
    testing::Values(StallCase{"Close", {0x88, 0x02, 0x03, 0xE8}},  // close 1000, unmasked
                    // A binary frame announcing 2,101,249 bytes, one over the limit.
                    StallCase{"OversizeFrame", {0x82, 0x7F, 0, 0, 0, 0, 0x00, 0x20, 0x10, 0x01}}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lm::test
