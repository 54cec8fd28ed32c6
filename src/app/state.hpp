#pragma once
// The one application state, its lock, and the handles through which it owns
// running host and controller tasks.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/page_texts.hpp"
#include "core/error.hpp"
#include "core/secret_text.hpp"
#include "desktop/controller_session.hpp"
#include "desktop/frame_slot.hpp"
#include "rt/task.hpp"
#include "session/session_status.hpp"
#include "wire/host_records.hpp"

namespace lm::app {

// A running host or controller task with its status cell. Dropping it requests
// cancellation of the task (never waits), then releases the handle and the
// receiver.
struct SessionTask {
  TaskHandle task;
  StatusReceiver status;

  SessionTask(TaskHandle t, StatusReceiver s) : task(std::move(t)), status(std::move(s)) {}
  SessionTask(SessionTask&&) noexcept = default;
  SessionTask& operator=(SessionTask&&) noexcept = default;
  ~SessionTask() { task.cancel(); }
};

// The controller side. Dropped in this order: session (the task is cancelled
// before anything else, so the host sees the stream end rather than a Close),
// input_tx (closes the queue when it is the last sender), frames.
struct ViewerSession {
  SessionTask session;
  InputQueueSender input_tx;
  FrameReceiver frames;
  // The frame cell's version last handed to the page; a new viewer has seen
  // the cell's empty start value.
  std::uint64_t frames_seen = 0;

  ViewerSession(SessionTask s, InputQueueSender tx, FrameReceiver f)
      : session(std::move(s)), input_tx(std::move(tx)), frames(std::move(f)), frames_seen(frames.version()) {}
  ViewerSession(ViewerSession&&) noexcept = default;
  ViewerSession& operator=(ViewerSession&&) noexcept = default;
  ~ViewerSession() {
    session.task.cancel();
    [[maybe_unused]] InputQueueSender closing = std::move(input_tx);
  }
};

struct State {
  std::string update_message;
  std::optional<HostInfo> host_info;
  std::optional<HostResume> host_resume;
  std::optional<SecretText> internet_key;
  std::optional<SessionTask> host;
  std::optional<ViewerSession> viewer;
  bool applying_update = false;
};

// A blocking lock around State that remembers a holder that failed inside it:
// a guard unwound by an exception marks the lock poisoned. What a caller does
// then is one of three policies:
//  - lock(): answer the error, kPoisonedLock (the page's commands, the update
//    cycle's tests);
//  - lock_or_skip(): change nothing and report nothing (the status texts, the
//    clearing of the update mark);
//  - end the process: only the setup hook, before anything runs.
class StateLock {
 public:
  class Guard {
   public:
    State& operator*() const noexcept { return *state_; }
    State* operator->() const noexcept { return state_; }
    Guard(Guard&&) noexcept = default;
    ~Guard();

   private:
    friend class StateLock;
    Guard(StateLock& owner, std::unique_lock<std::mutex> lock);
    StateLock* owner_;
    State* state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Result<Guard> lock();
  std::optional<Guard> lock_or_skip();
  bool poisoned() const noexcept { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  State state_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace lm::app
