/*
 * Checks a watch channel from both ends: each send raises the version by one, has_senders follows
 * the life of the sender copies, and publishing works with no reader left.
 */
#include "rt/watch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lm {
namespace {

TEST(Watch, SendReplaceBumpsVersionAndReturnsOldValue) {
  auto [tx, rx] = make_watch<std::string>("a");
  EXPECT_EQ(rx.version(), 0u);
  EXPECT_EQ(tx.send_replace("b"), "a");
  auto [value, version] = rx.get_versioned();
  EXPECT_EQ(value, "b");
  EXPECT_EQ(version, 1u);
}

TEST(Watch, SenderCountFollowsCopiesAndDrops) {
  auto [tx, rx] = make_watch<int>(0);
  EXPECT_TRUE(rx.has_senders());
  {
    auto copy = tx;
    // The move must hand over the copy's share and not add one, or the count would stay above zero
    // after tx is dropped.
    auto moved = std::move(copy);
    EXPECT_TRUE(rx.has_senders());
  }
  { auto gone = std::move(tx); }
  EXPECT_FALSE(rx.has_senders());
}

TEST(Watch, PublishingWithNoReaderLeftSucceeds) {
  auto pair = make_watch<int>(0);
  auto tx = pair.first;
  { auto drop = std::move(pair.second); }
  EXPECT_EQ(tx.send_replace(5), 0);
  EXPECT_EQ(tx.get(), 5);
}

}  // namespace
}  // namespace lm
