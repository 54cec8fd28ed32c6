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
    // Connection tasks are detached and may outlive the fixture: the sink
    // owns what it records into.
    settings.sink = [log = log_](const RelayEvent& e) {
      std::lock_guard lock(log->mutex);
      log->events.push_back(e);
      log->cv.notify_all();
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
    std::unique_lock lock(log_->mutex);
    return log_->cv.wait_for(lock, limit, [&] { return count_locked(message) >= count; });
  }
  std::vector<RelayEvent> events(const std::string& message) {
    std::lock_guard lock(log_->mutex);
    std::vector<RelayEvent> out;
    for (const auto& e : log_->events) {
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
    for (const auto& e : log_->events) n += e.message == message;
    return n;
  }
  struct EventLog {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<RelayEvent> events;
  };
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
};

}  // namespace lm::test
