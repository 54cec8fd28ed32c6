/*
 * Checks which waiting peers are dropped at a limit of 60 seconds: an age of exactly 60 goes,
 * while 59.999 seconds and a start in the future stay.
 */
#include <gtest/gtest.h>

#include "relay/relay_registry.hpp"

namespace lm {
namespace {

using namespace std::chrono_literals;

TEST(PruneWaitingPeers, RemovesWholeSecondAgesOfSixtyOrMore) {
  asio::io_context io;
  WaitingPeers peers;
  auto now = Clock::now();
  const std::pair<const char*, Clock::duration> ages[] = {
      {"fresh", 0s}, {"almost", 60s - 1ms}, {"sixty", 60s}, {"old", 65s}, {"future", -3s}};
  for (auto [label, age] : ages) peers.emplace(label, WaitingPeer{now - age, asio::ip::tcp::socket(io)});

  prune_waiting_peers(peers, now, 60s);

  std::vector<std::string> left;
  for (const auto& [label, peer] : peers) left.push_back(label);
  // Labels come out in key order, not in the order of insertion.
  EXPECT_EQ(left, (std::vector<std::string>{"almost", "fresh", "future"}));
}

}  // namespace
}  // namespace lm
