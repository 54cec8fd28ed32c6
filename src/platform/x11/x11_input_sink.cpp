/*
 * Plays mouse and keyboard records into an X server as XTest events. Each send takes the mutex,
 * connects if needed and dispatches by record type. Ordinary keys use the keycodes the keyboard
 * already has, while Unicode text borrows keycodes without symbols, binds a character to one and
 * presses it. Borrowed bindings outlive the key press and are undone together, by a send that
 * comes after the keep time, by a failure, by an explicit call or by the destructor. Surrogate
 * halves and partial wheel turns are carried from one record to the next.
 */
#include "platform/x11/x11_input_sink.hpp"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/x11/connection.hpp"
#include "platform/x11/monitor.hpp"
#include "platform/x11/virtual_keys.hpp"

namespace lm::platform::x11 {
namespace {

// Clients fetch a changed mapping lazily, when they handle the key event: a
// borrowed keycode keeps its character a while after the key goes up.
constexpr auto kKeepBorrowedKeys = std::chrono::seconds(1);

constexpr unsigned kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 3, kWheelUp = 4, kWheelDown = 5;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Lists the keycodes with no symbol at any shift level. The mapping is one flat array of `per`
// entries per keycode, starting at `min`: with min 8 and per 7, keycode 10 owns entries 14 to 20.
// A failed request gives an empty list, which leaves text input without keys to borrow.
std::vector<KeyCode> empty_keycodes(Display* d) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeyCode> out;
  if (!map) return out;
  for (int kc = min; kc <= max; ++kc) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(kc - min) * per + i] == NoSymbol;
    if (empty) out.push_back(static_cast<KeyCode>(kc));
  }
  XFree(map);
  return out;
}

}  // namespace

X11InputSink::X11InputSink(std::string display_name) : display_name_(std::move(display_name)) {}

// The borrowed keycodes are handed back while the connection still exists, because mapping changes
// belong to the server and would outlast this client.
X11InputSink::~X11InputSink() {
  std::lock_guard lock(mutex_);
  restore_locked();
}

// Makes the connection usable or returns false, in which case a later send tries again. The caller
// holds the mutex.
bool X11InputSink::connect() {
  if (connection_ && connection_->lost()) {
    connection_.reset();
    // The spare list describes the keyboard of the server that went away; a new connection
    // collects its own.
    spares_.clear();
  }
  if (!connection_) {
    auto c = Connection::open(display_name_);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // The connection is stored only once XTest has answered, so a non-null `connection_` implies
    // that the extension is there.
    if (!c || !XTestQueryExtension(c->get(), &event_base, &error_base, &major, &minor)) return false;
    connection_ = std::move(c);
    for (KeyCode kc : empty_keycodes(connection_->get())) spares_.push_back({kc, NoSymbol});
    next_spare_ = 0;
  }
  return true;
}

bool X11InputSink::send(const InputRecord& record) {
  std::lock_guard lock(mutex_);
  if (!connect()) return false;
  // There is no timer: old bindings are undone by the first record that arrives after the keep
  // time. A zero `last_text_` means no text was sent since the last restore.
  if (last_text_ != Clock::time_point{} && Clock::now() - last_text_ > kKeepBorrowedKeys) restore_locked();
  if (auto* m = std::get_if<MouseRecord>(&record)) return send_mouse(*m);
  const auto& k = std::get<KeyboardRecord>(record);
  return (k.flags & kKeyUnicode) ? send_unicode(k) : send_key(k);
}

// Handles the parts of a record in a fixed order, so a record with both a move and a button clicks
// at the new position. Each request stands left of `&& ok`, so an earlier failure is remembered
// without skipping the later requests.
bool X11InputSink::send_mouse(const MouseRecord& r) {
  Display* d = connection_->get();
  ErrorTrap trap(*connection_);
  bool ok = true;
  if (r.flags & kMouseMove) {
    auto rect = primary_monitor_rect(*connection_);
    // Without a monitor rectangle the record ends here, before its buttons and wheel are looked
    // at.
    if (!rect) return false;
    int x = r.dx, y = r.dy;
    if (r.flags & kMouseAbsolute) {
      // 0..65535 spans the primary monitor, as absolute Windows moves do.
      x = rect->x + static_cast<int>(static_cast<long long>(std::clamp(r.dx, 0, 65535)) * rect->width / 65536);
      // Dividing by 65536 keeps the result inside the monitor: with height 1080, 32768 gives 540
      // and 65535 gives 1079. The product is taken in long long because 65535 times a large height
      // can exceed an int.
      y = rect->y + static_cast<int>(static_cast<long long>(std::clamp(r.dy, 0, 65535)) * rect->height / 65536);
      ok = XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime) && ok;
    } else {
      ok = XTestFakeRelativeMotionEvent(d, x, y, CurrentTime) && ok;
    }
  }
  // For each button the press stands before the release, so a record with both flags makes a
  // complete click.
  const std::pair<std::uint32_t, std::pair<unsigned, bool>> buttons[] = {
      {kMouseLeftDown, {kButtonLeft, true}},     {kMouseLeftUp, {kButtonLeft, false}},
      {kMouseRightDown, {kButtonRight, true}},   {kMouseRightUp, {kButtonRight, false}},
      {kMouseMiddleDown, {kButtonMiddle, true}}, {kMouseMiddleUp, {kButtonMiddle, false}},
  };
  for (const auto& [flag, action] : buttons)
    if (r.flags & flag) ok = XTestFakeButtonEvent(d, action.first, action.second, CurrentTime) && ok;
  if (r.flags & kMouseWheel) {
    // X wheels move in whole notches; partial deltas add up until one is due.
    wheel_remainder_ += r.mouse_data;
    // Division truncates toward zero and the remainder keeps its sign. Two turns of half a
    // kWheelDelta give 0 clicks, then 1; a half turn back after a half turn forward cancels out.
    int clicks = wheel_remainder_ / kWheelDelta;
    wheel_remainder_ -= clicks * kWheelDelta;
    ok = press_wheel(clicks) && ok;
  }
  return !trap.failed() && ok;
}

// X has no wheel event: each notch is a press and release of button 4 or 5. Zero clicks send
// nothing and count as success.
bool X11InputSink::press_wheel(int clicks) {
  Display* d = connection_->get();
  unsigned button = clicks > 0 ? kWheelUp : kWheelDown;
  bool ok = true;
  for (int i = 0; i < std::abs(clicks); ++i) {
    ok = XTestFakeButtonEvent(d, button, True, CurrentTime) && ok;
    ok = XTestFakeButtonEvent(d, button, False, CurrentTime) && ok;
  }
  return ok;
}

bool X11InputSink::send_key(const KeyboardRecord& r) {
  Display* d = connection_->get();
  KeysymChoice choice = keysym_for_virtual_key(r.vk, r.flags & kKeyExtended);
  // XKeysymToKeycode gives 0 when no key carries the symbol, so 0 serves as "not found" for both
  // the first choice and the fallback.
  KeyCode keycode = choice.keysym ? XKeysymToKeycode(d, choice.keysym) : 0;
  if (!keycode && choice.fallback) keycode = XKeysymToKeycode(d, choice.fallback);
  if (!keycode) return true;  // no such key here: dropped, as Windows drops unknown codes
  ErrorTrap trap(*connection_);
  bool ok = XTestFakeKeyEvent(d, keycode, !(r.flags & kKeyUp), CurrentTime);
  return !trap.failed() && ok;
}

// Types one UTF-16 unit. A press finds or binds a spare keycode, while a release only looks for
// one already bound, so it never changes the mapping.
bool X11InputSink::send_unicode(const KeyboardRecord& r) {
  bool down = !(r.flags & kKeyUp);
  char16_t unit = r.scan;
  char32_t cp = unit;
  if (is_high_surrogate(unit)) {
    // Typed together with the low half that follows.
    if (down) pending_high_ = unit;
    return true;
  }
  if (is_low_surrogate(unit)) {
    if (!pending_high_) return true;  // a lone half types nothing
    // Example: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The high half is
    // kept until the low half goes up, so that the release computes the same character as the
    // press.
    cp = 0x10000 + ((static_cast<char32_t>(pending_high_) - 0xD800) << 10) + (unit - 0xDC00);
    if (!down) pending_high_ = 0;
  } else {
    pending_high_ = 0;
  }
  KeySym keysym = keysym_for_code_point(cp);
  Display* d = connection_->get();
  last_text_ = Clock::now();
  SpareKey* key = down ? spare_for(keysym) : bound_to(keysym);
  // A release can also find nothing because the keep time ran out and the restore already let the
  // key go. A press fails here when the keyboard has no spare keycodes.
  if (!key) return !down;  // an up whose down never bound: nothing is pressed
  // A character still bound from earlier needs no mapping change, which makes repeated letters
  // cheap.
  if (down && key->bound != keysym && !bind(*key, keysym)) {
    restore_locked();
    return false;
  }
  ErrorTrap trap(*connection_);
  bool ok = XTestFakeKeyEvent(d, key->keycode, down, CurrentTime);
  if (trap.failed() || !ok) {
    // Nothing may stay pressed: let go before handing the keycode back.
    key->pressed = true;
    restore_locked();
    return false;
  }
  key->pressed = down;
  return true;
}

X11InputSink::SpareKey* X11InputSink::bound_to(KeySym keysym) {
  for (SpareKey& k : spares_)
    if (k.bound == keysym) return &k;
  return nullptr;
}

// Prefers the keycode that already carries the symbol; otherwise takes the spares in rotation, so
// the binding replaced is the one handed out longest ago. Binding is left to the caller.
X11InputSink::SpareKey* X11InputSink::spare_for(KeySym keysym) {
  if (SpareKey* k = bound_to(keysym)) return k;
  if (spares_.empty()) return nullptr;
  SpareKey& k = spares_[next_spare_];
  next_spare_ = (next_spare_ + 1) % spares_.size();
  return &k;
}

bool X11InputSink::bind(SpareKey& key, KeySym keysym) {
  KeySym both[2] = {keysym, keysym};  // same symbol with and without Shift
  ErrorTrap trap(*connection_);
  XChangeKeyboardMapping(connection_->get(), key.keycode, 2, both, 1);
  if (trap.failed()) return false;
  // Recorded only after the server took the change, so `bound` does not claim a symbol that was
  // refused.
  key.bound = keysym;
  return true;
}

void X11InputSink::restore_keycodes() {
  std::lock_guard lock(mutex_);
  restore_locked();
}

// Releases pressed spares and empties their mappings; the caller holds the mutex. With the
// connection gone there is nothing to undo, and connect() drops the list later.
void X11InputSink::restore_locked() {
  last_text_ = {};
  if (!connection_ || connection_->lost()) return;
  ErrorTrap trap(*connection_);
  for (SpareKey& k : spares_) {
    // The release goes out before the mapping is cleared, so the key does not lose its symbol
    // while it is down.
    if (k.pressed) XTestFakeKeyEvent(connection_->get(), k.keycode, False, CurrentTime);
    k.pressed = false;
    if (k.bound == NoSymbol) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(connection_->get(), k.keycode, 2, none, 1);
    k.bound = NoSymbol;
  }
  trap.failed();
}

}  // namespace lm::platform::x11
