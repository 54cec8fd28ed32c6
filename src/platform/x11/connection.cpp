#include "platform/x11/connection.hpp"

#include <mutex>
#include <set>

namespace lm::platform::x11 {
namespace {

thread_local ErrorTrap* current_trap = nullptr;

// Other toolkits in the process (the shell's) keep their own handlers: ours
// answer for our connections and pass everything else on.
std::mutex handlers_mutex;
// A multiset: a display closed on one thread can hand its address to one
// opened on another before the first is forgotten.
std::multiset<Display*> our_displays;
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;

bool is_ours(Display* d) {
  std::lock_guard lock(handlers_mutex);
  return our_displays.count(d) != 0;
}

int on_io_error(Display* d) {
  XIOErrorHandler previous;
  {
    std::lock_guard lock(handlers_mutex);
    if (our_displays.count(d)) return 0;  // the exit handler marks the connection lost
    previous = previous_io_handler;
  }
  return previous ? previous(d) : 0;
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    std::lock_guard lock(handlers_mutex);
    previous_io_handler = XSetIOErrorHandler(on_io_error);
  });
}

}  // namespace

int trap_error(Display* d, XErrorEvent* event) {
  for (ErrorTrap* t = current_trap; t; t = t->outer_) {
    if (t->connection_.get() == d) {
      if (t->error_code_ == 0) t->error_code_ = event->error_code;
      return 0;
    }
  }
  if (is_ours(d)) return 0;
  XErrorHandler previous;
  {
    std::lock_guard lock(handlers_mutex);
    previous = previous_error_handler;
  }
  return previous ? previous(d, event) : 0;
}

std::unique_ptr<Connection> Connection::open(const std::string& name) {
  install_handlers();
  Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!d) return nullptr;
  std::unique_ptr<Connection> c(new Connection(d));
  XSetIOErrorExitHandler(d, &Connection::on_lost, c.get());
  return c;
}

Connection::Connection(Display* display) : display_(display) {
  std::lock_guard lock(handlers_mutex);
  our_displays.insert(display);
}

Connection::~Connection() {
  XCloseDisplay(display_);
  std::lock_guard lock(handlers_mutex);
  our_displays.erase(our_displays.find(display_));
}

void Connection::on_lost(Display*, void* self) { static_cast<Connection*>(self)->lost_ = true; }

ErrorTrap::ErrorTrap(Connection& connection) : connection_(connection), outer_(current_trap) {
  // Re-claim the handler each time: a toolkit started after us may have replaced it.
  std::lock_guard lock(handlers_mutex);
  XErrorHandler old = XSetErrorHandler(trap_error);
  if (old != trap_error) previous_error_handler = old;
  current_trap = this;
}

ErrorTrap::~ErrorTrap() { current_trap = outer_; }

bool ErrorTrap::failed_before_reply() const { return error_code_ != 0 || connection_.lost(); }

bool ErrorTrap::failed() {
  if (!connection_.lost()) XSync(connection_.get(), False);
  return error_code_ != 0 || connection_.lost();
}

}  // namespace lm::platform::x11
