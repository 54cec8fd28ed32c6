#include "rt/asio.hpp"

namespace lm {

bool is_cancellation(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    return is_cancellation(err.code());
  } catch (...) {
    return false;
  }
}

}  // namespace lm
