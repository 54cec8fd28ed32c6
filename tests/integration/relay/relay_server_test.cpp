/*
 * Drives a relay server over real loopback sockets and checks replies, forwarded bytes, closes and
 * recorded events. Each test calls start, with changed settings where it needs short limits, then
 * connects clients to port_. A client sends its room line and reads OK; the first in a room waits,
 * and the second is joined to it. The OK alone does not show that a connection is waiting yet, so
 * tests use wait_events where the order of two clients matters. Event counts run over the whole
 * test, not over the connections waiting now.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "relay_server_fixture.hpp"
#include "support/loopback_client.hpp"
#include "wire/relay_line.hpp"

namespace lm::test {
namespace {

using namespace std::chrono_literals;
constexpr const char* kWaiting = "aguardando a segunda ponta";
constexpr const char* kPaired = "sessao de relay pareada";

class RelayServerTest : public RelayServerFixture {
 protected:
  // Sends the line for `room`, expects the relay's OK and, when `waiting` is
  // given, that the relay has seen that many connections wait in all.
  testing::AssertionResult registers(LoopbackClient& client, const std::string& room,
                                     std::optional<std::size_t> waiting = std::nullopt) {
    if (!client.send(relay_line(room))) return testing::AssertionFailure() << "the line was not sent";
    if (auto reply = client.read(3); reply != kRelayOk) return testing::AssertionFailure() << "reply " << reply;
    if (waiting && !wait_events(kWaiting, *waiting)) return testing::AssertionFailure() << "not waiting";
    return testing::AssertionSuccess();
  }
};

TEST_F(RelayServerTest, PairsTwoConnectionsAndDeliversBytesSentWithTheLine) {
  start();
  LoopbackClient first(port_);
  ASSERT_TRUE(first.send("lm-relay/1 kestro-v1-1 ignored\nearly-from-first"));
  EXPECT_EQ(first.read(3), "OK\n");
  // Without this wait the second line could be registered first and the two roles would swap.
  ASSERT_TRUE(wait_events(kWaiting, 1));

  LoopbackClient second(port_);
  ASSERT_TRUE(second.send("lm-relay/1 kestro-v1-1\r\nearly-from-second"));
  // Bytes sent behind the line are held for the peer: 3 bytes of OK and newline, then the 16 of
  // early-from-first.
  EXPECT_EQ(second.read(3 + 16), "OK\nearly-from-first");
  EXPECT_EQ(first.read(17), "early-from-second");

  ASSERT_TRUE(first.send("ping"));
  EXPECT_EQ(second.read(4), "ping");
  ASSERT_TRUE(second.send("pong"));
  EXPECT_EQ(first.read(4), "pong");

  auto registered = events("conexao de relay registrada");
  ASSERT_EQ(registered.size(), 2u);
  // The label ends at the space, so the word after it is not part of the session id.
  EXPECT_EQ(registered[0].field("session_id"), "kestro-v1-1");
  EXPECT_EQ(registered[0].field("peer").rfind("127.0.0.1:", 0), 0u);
  ASSERT_TRUE(wait_events(kPaired, 1));

  // The room is free again: a third connection waits for a fourth.
  LoopbackClient third(port_);
  // The count is 2 because first waited once and second was paired without waiting.
  ASSERT_TRUE(registers(third, "kestro-v1-1", 2));
  LoopbackClient fourth(port_);
  ASSERT_TRUE(fourth.send("lm-relay/1 kestro-v1-1\nx"));
  EXPECT_EQ(third.read(1), "x");
}

TEST_F(RelayServerTest, RefusedLinesAreClosedWithoutReply) {
  start();
  // The prefix has 11 characters, so the label gets 245 and the line is 256 bytes without its
  // newline; one more character makes 257 and is refused.
  const std::string label_for_256(256 - std::string("lm-relay/1 ").size(), 'a');
  const struct {
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"lm-relay/1 " + label_for_256 + "\n", true},
      {"lm-relay/1 " + label_for_256 + "b\n", false},
      {"lm-relay/1\n", false},
      {"\n", false},
      {"LM-RELAY/1 room\n", false},
  };
  for (const auto& c : cases) {
    LoopbackClient client(port_);
    ASSERT_TRUE(client.send(c.bytes));
    if (c.accepted) {
      EXPECT_EQ(client.read(3), "OK\n") << c.bytes.size();
    } else {
      EXPECT_TRUE(client.closed_by_peer()) << c.bytes;
    }
  }
}

TEST_F(RelayServerTest, LineEndedByEndOfStreamIsAccepted) {
  start();
  LoopbackClient client(port_);
  ASSERT_TRUE(client.send("lm-relay/1 half-closed"));
  client.shutdown_send();
  EXPECT_EQ(client.read(3), "OK\n");
  ASSERT_TRUE(wait_events(kWaiting, 1));
  EXPECT_EQ(events(kWaiting)[0].field("session_id"), "half-closed");
}

TEST_F(RelayServerTest, SilentConnectionIsClosedAtTheHandshakeLimitWithAWarning) {
  RelaySettings settings;
  settings.handshake_limit = 200ms;
  start(settings);
  LoopbackClient client(port_);
  // No newline and no end of stream follow, so the line stays incomplete until the 200 ms run out.
  ASSERT_TRUE(client.send("lm-relay/1 never-ends"));
  EXPECT_TRUE(client.closed_by_peer());
  ASSERT_TRUE(wait_events("handshake de relay invalido", 1));
  auto warning = events("handshake de relay invalido")[0];
  EXPECT_EQ(warning.level, RelayEventLevel::warning);
  EXPECT_EQ(warning.field("erro"), "deadline has elapsed");
  EXPECT_EQ(warning.field("peer").rfind("127.0.0.1:", 0), 0u);
}

TEST_F(RelayServerTest, EntryAgedPastTheLimitIsNotPairedAndIsClosed) {
  RelaySettings settings;
  settings.max_age = 1s;
  settings.prune_interval = 1h;  // only the registration prunes here
  start(settings);
  LoopbackClient first(port_);
  ASSERT_TRUE(registers(first, "stale", 1));
  std::this_thread::sleep_for(1100ms);

  LoopbackClient second(port_);
  // Second registers at least 1.1 s after first, over the 1 s limit, so first is dropped and
  // second becomes the room's waiting side, which makes the second waiting event.
  ASSERT_TRUE(registers(second, "stale", 2));
  EXPECT_TRUE(first.closed_by_peer());
  EXPECT_TRUE(events(kPaired).empty());
}

TEST_F(RelayServerTest, TickPrunesAWaitingEntry) {
  RelaySettings settings;
  settings.max_age = 1s;
  settings.prune_interval = 100ms;
  start(settings);
  LoopbackClient waiting(port_);
  ASSERT_TRUE(registers(waiting, "alone"));
  // The entry is younger than 1 s here, so ticks every 100 ms must leave it; the next check then
  // allows ample time for the prune.
  EXPECT_FALSE(waiting.closed_by_peer(800ms));
  EXPECT_TRUE(waiting.closed_by_peer(3s));
}

TEST_F(RelayServerTest, FullRegistryAnswersOkThenCloses) {
  start();
  std::vector<std::unique_ptr<LoopbackClient>> waiting;
  for (int i = 0; i < 128; ++i) {
    waiting.push_back(std::make_unique<LoopbackClient>(port_));
    ASSERT_TRUE(registers(*waiting.back(), "room-" + std::to_string(i)));
  }
  ASSERT_TRUE(wait_events(kWaiting, 128));
  LoopbackClient extra(port_);
  ASSERT_TRUE(registers(extra, "one-too-many"));
  EXPECT_TRUE(extra.closed_by_peer());
  // The refused connection logs the waiting event too, so the count reaches 129 although only 128
  // entries are kept.
  ASSERT_TRUE(wait_events(kWaiting, 129));
  // A label already waiting still pairs.
  LoopbackClient partner(port_);
  ASSERT_TRUE(partner.send("lm-relay/1 room-7\nhi"));
  EXPECT_EQ(waiting[7]->read(2), "hi");
}

TEST_F(RelayServerTest, SixtyFifthConcurrentConnectionIsClosedUnanswered) {
  start();
  std::vector<std::unique_ptr<LoopbackClient>> in_handshake;
  // Each of the 64 sends nothing and so keeps its handshake permit; the handshake limit must not
  // run out before the checks on extra.
  for (int i = 0; i < 64; ++i) {
    in_handshake.push_back(std::make_unique<LoopbackClient>(port_));
    ASSERT_TRUE(in_handshake.back()->connected());
  }
  LoopbackClient extra(port_);
  ASSERT_TRUE(extra.send("lm-relay/1 late\n"));
  EXPECT_TRUE(extra.closed_by_peer());
  EXPECT_TRUE(events("conexao de relay registrada").empty());

  // A finished handshake returns its permit (when its task has unwound,
  // just after its last event: hence the few tries).
  ASSERT_TRUE(registers(*in_handshake[0], "early", 1));
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    LoopbackClient next(port_);
    answered = next.send("lm-relay/1 next\n") && next.read(3) == "OK\n";
    if (!answered) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(answered);
}

TEST_F(RelayServerTest, ClosingEitherSideClosesThePair) {
  start();
  std::size_t round = 0;
  for (bool close_waiting : {true, false}) {
    SCOPED_TRACE(close_waiting ? "waiting side closes" : "newcomer closes");
    ++round;
    const std::string room = "pair-" + std::to_string(round);
    LoopbackClient waiting(port_);
    // Only the waiting side of each round logs this event, so the total equals the round number;
    // the new room name keeps the rounds apart.
    ASSERT_TRUE(registers(waiting, room, round));
    LoopbackClient newcomer(port_);
    ASSERT_TRUE(registers(newcomer, room));
    ASSERT_TRUE(wait_events(kPaired, round));

    auto& closing = close_waiting ? waiting : newcomer;
    auto& other = close_waiting ? newcomer : waiting;
    ASSERT_TRUE(closing.send("12345"));
    EXPECT_EQ(other.read(5), "12345");
    closing.shutdown_send();
    EXPECT_TRUE(other.closed_by_peer());

    // The side that waited is the host in these messages, and the one that came second the
    // controlador. Each round looks for a different message, so one match is enough, and its byte
    // count is the five of 12345.
    const char* ended = close_waiting ? "host -> controlador encerrado" : "controlador -> host encerrado";
    ASSERT_TRUE(wait_events(ended, 1));
    EXPECT_EQ(events(ended)[0].field("bytes"), "5");
    EXPECT_EQ(events(ended)[0].level, RelayEventLevel::debug);
  }
}

}  // namespace
}  // namespace lm::test
