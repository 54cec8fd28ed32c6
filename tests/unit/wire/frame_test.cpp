/*
 * Checks that a frame is a four-byte little-endian length followed by its payload, first over an
 * in-memory stream and then over a real loopback TCP connection. Handcrafted bytes place the
 * limit, empty frames and truncated input exactly, written output is compared byte for byte, and
 * the last test joins both directions through split transports.
 */
#include "wire/frame.hpp"

#include <gtest/gtest.h>

#include "support/memory_stream.hpp"
#include "support/run.hpp"

namespace lm {
namespace {

using test::MemoryStream;

std::vector<std::uint8_t> le32(std::uint32_t n) {
  return {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
}

TEST(ReadFrame, AcceptsTheLimitAndRefusesOneMoreWithoutConsumingPayload) {
  auto at_limit = le32(kMaxFrameLen);
  at_limit.resize(4 + kMaxFrameLen, 0xAB);
  MemoryStream ok_stream(at_limit, 4096);
  auto ok = test::run(read_frame(ok_stream));
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->size(), kMaxFrameLen);

  auto over = le32(kMaxFrameLen + 1);
  // Only 64 payload bytes follow a header announcing kMaxFrameLen + 1, so a reader that skipped
  // the length check would report early eof instead. The consumed count of 4 shows that the
  // refusal comes right after the header.
  over.resize(4 + 64, 0xAB);
  MemoryStream over_stream(over);
  auto refused = test::run(read_frame(over_stream));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "quadro do par excede o limite");
  EXPECT_EQ(over_stream.consumed(), 4u);
}

TEST(ReadFrame, EmptyFrameAndConsecutiveFrames) {
  auto bytes = le32(0);
  auto second = le32(3);
  bytes.insert(bytes.end(), second.begin(), second.end());
  bytes.insert(bytes.end(), {1, 2, 3});
  MemoryStream s(bytes, 1);
  auto first = test::run(read_frame(s));
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->empty());
  auto next = test::run(read_frame(s));
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ReadFrame, StreamEndingInsideAFrameIsEarlyEof) {
  // The inputs end before the header, halfway through it, and after 2 of 5 promised payload bytes.
  // Even a stream with no bytes at all is an error, not an empty frame.
  std::vector<std::vector<std::uint8_t>> cuts = {{}, {5, 0}, {5, 0, 0, 0, 1, 2}};
  for (const auto& input : cuts) {
    MemoryStream s(input);
    auto r = test::run(read_frame(s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "early eof");
  }
}

TEST(WriteFrame, LengthPrefixThenPayloadThenOneFlush) {
  MemoryStream s;
  std::vector<std::uint8_t> payload{9, 8, 7, 6, 5};
  ASSERT_TRUE(test::run(write_frame(s, payload)).ok());
  EXPECT_EQ(s.written, (std::vector<std::uint8_t>{5, 0, 0, 0, 9, 8, 7, 6, 5}));
  EXPECT_EQ(s.events.back(), "flush");
  EXPECT_EQ(std::count(s.events.begin(), s.events.end(), "flush"), 1);

  MemoryStream empty;
  ASSERT_TRUE(test::run(write_frame(empty, {})).ok());
  EXPECT_EQ(empty.written, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Frame, RoundTripsOverSplitTcpTransport) {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor is already listening once constructed,
  // so a single coroutine can connect first and accept afterwards.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto body = [&]() -> awaitable<std::vector<std::uint8_t>> {
    asio::ip::tcp::socket client(io);
    co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
    auto server = co_await acceptor.async_accept(asio::use_awaitable);
    auto [reader, writer_unused] = Transport::tcp(std::move(server)).split();
    auto [reader_unused, writer] = Transport::tcp(std::move(client)).split();
    std::vector<std::uint8_t> payload(100000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = std::uint8_t(i * 7);
    auto w = co_await write_frame(writer, payload);
    EXPECT_TRUE(w.ok());
    auto r = co_await read_frame(reader);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(*r, payload);
    co_return *r;
  };
  auto fut = asio::co_spawn(io, body(), asio::use_future);
  io.run();
  EXPECT_EQ(fut.get().size(), 100000u);
}

}  // namespace
}  // namespace lm
