#include "app/state.hpp"

#include <exception>

namespace lm::app {

StateLock::Guard::Guard(StateLock& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), state_(&owner.state_), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

StateLock::Guard::~Guard() {
  // Unwinding through a holder means it failed half way: nobody may trust the state again.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
}

Result<StateLock::Guard> StateLock::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return fail(kPoisonedLock);
  return Guard(*this, std::move(lock));
}

std::optional<StateLock::Guard> StateLock::lock_or_skip() {
  auto guard = lock();
  if (!guard) return std::nullopt;
  return std::move(*guard);
}

}  // namespace lm::app
