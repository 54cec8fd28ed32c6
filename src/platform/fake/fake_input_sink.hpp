#pragma once
// A recording input target for tests. Safe to use from several threads.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/input_sink.hpp"

namespace lm::platform {

class FakeInputSink final : public InputSink {
 public:
  using Refusal = std::function<bool(const InputRecord&)>;

  // Every record offered, refused ones included, in order.
  std::vector<InputRecord> offered() const;
  // Only the records that were accepted.
  std::vector<InputRecord> accepted() const;
  void clear();
  // Refuses every record for which `refuse` returns true (empty: accept all).
  void refuse_when(Refusal refuse);

  bool send(const InputRecord& record) override;

 private:
  mutable std::mutex mutex_;
  std::vector<InputRecord> offered_;
  std::vector<bool> was_accepted_;
  Refusal refuse_;
};

}  // namespace lm::platform
