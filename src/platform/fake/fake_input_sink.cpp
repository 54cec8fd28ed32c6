/*
 * Records each offered input with its verdict in two parallel vectors, which change together under
 * one mutex so that an index means the same record in both.
 */
#include "platform/fake/fake_input_sink.hpp"

namespace lm::platform {

std::vector<InputRecord> FakeInputSink::offered() const {
  std::lock_guard lock(mutex_);
  return offered_;
}

std::vector<InputRecord> FakeInputSink::accepted() const {
  std::lock_guard lock(mutex_);
  std::vector<InputRecord> out;
  for (std::size_t i = 0; i < offered_.size(); ++i)
    if (was_accepted_[i]) out.push_back(offered_[i]);
  return out;
}

void FakeInputSink::clear() {
  std::lock_guard lock(mutex_);
  offered_.clear();
  was_accepted_.clear();
}

void FakeInputSink::refuse_when(Refusal refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(refuse);
}

bool FakeInputSink::send(const InputRecord& record) {
  std::lock_guard lock(mutex_);
  // The callback runs with the mutex held, so it must not call back into this sink.
  bool ok = !(refuse_ && refuse_(record));
  offered_.push_back(record);
  was_accepted_.push_back(ok);
  return ok;
}

}  // namespace lm::platform
