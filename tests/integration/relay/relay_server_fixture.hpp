#pragma once
// A relay server on 127.0.0.1 with an ephemeral port, recording its events.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "relay/relay_server.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace lm::test {

class RelayServerFixture : public ::testing::Test {
 protected:
  void start(RelaySettings settings = {}) {
    settings.sink = [this](const RelayEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      cv_.notify_all();
    };
    asio::ip::tcp::acceptor listener(runtime_.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    port_ = listener.local_endpoint().port();
    auto shared = std::make_shared<const RelaySettings>(std::move(settings));
    server_ = spawn_task(
        runtime_.executor(),
        [](asio::ip::tcp::acceptor l, RelayRegistry r, std::shared_ptr<const RelaySettings> s) -> awaitable<void> {
          co_await run_relay_server(std::move(l), std::move(r), std::move(s));
        }(std::move(listener), registry_, shared),
        "relay server");
  }

  // Waits until `count` events with `message` have been seen.
  bool wait_events(const std::string& message, std::size_t count,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return count_locked(message) >= count; });
  }
  std::vector<RelayEvent> events(const std::string& message) {
    std::lock_guard lock(mutex_);
    std::vector<RelayEvent> out;
    for (const auto& e : events_) {
      if (e.message == message) out.push_back(e);
    }
    return out;
  }

  std::uint16_t port_ = 0;
  Runtime runtime_{2, 1};
  // Destroyed before the runtime: waiting sockets belong to its io_context.
  RelayRegistry registry_ = new_relay_registry();
  TaskHandle server_;

 private:
  std::size_t count_locked(const std::string& message) {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.message == message;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<RelayEvent> events_;
};

}  // namespace lm::test
