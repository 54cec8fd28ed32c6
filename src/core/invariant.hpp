#pragma once
// A broken invariant: a state that cannot be reached in use. Thrown, it ends
// only the task that hit it (caught at the task boundary), never the process.

#include <stdexcept>
#include <string>

namespace lm {

class InvariantViolation : public std::logic_error {
 public:
  explicit InvariantViolation(const std::string& what) : std::logic_error(what) {}
};

}  // namespace lm
