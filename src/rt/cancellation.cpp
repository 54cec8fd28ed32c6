/*
 * Classifies a captured exception by rethrowing it and catching by type, since an exception_ptr
 * cannot be inspected directly; null counts as no cancellation.
 */
#include <boost/asio/multiple_exceptions.hpp>

#include "rt/asio.hpp"

namespace lm {

bool is_cancellation(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    return is_cancellation(err.code());
  } catch (const asio::multiple_exceptions& all) {
    // `||` over two operations that were both cancelled.
    return is_cancellation(all.first_exception());
  } catch (...) {
    return false;
  }
}

}  // namespace lm
