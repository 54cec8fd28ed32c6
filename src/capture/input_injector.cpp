/*
 * Checks remote input events, turns them into platform records and sends them to the sink.
 * Accepted key and button presses are remembered, accepted releases forgotten, so that a Release
 * or Close event, or the injector's destruction, can let go of what is still held.
 */
#include "capture/input_injector.hpp"

#include "capture/input_records.hpp"

namespace lm {

InputInjector::~InputInjector() { release_all(); }

CoreResult<void> InputInjector::send(const platform::InputRecord& record) {
  if (!sink_.send(record)) return CoreError::malformed(kInputRefused);
  return {};
}

CoreResult<void> InputInjector::send_button(std::uint8_t button, bool pressed) {
  auto record = button_record(button, pressed);
  if (!record) return CoreError::malformed(kInvalidButton);
  return send(*record);
}

CoreResult<void> InputInjector::apply_input(const DesktopInput& event) {
  // Tested before the visit, so an event out of bounds sends nothing.
  if (auto bounds = check_input_bounds(event); !bounds) return bounds;
  return std::visit(
      [this](const auto& e) -> CoreResult<void> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, DesktopInput::Move>) {
          return send(move_record(e.x, e.y));
        } else if constexpr (std::is_same_v<E, DesktopInput::Scroll>) {
          return send(wheel_record(e.delta));
        } else if constexpr (std::is_same_v<E, DesktopInput::Button> || std::is_same_v<E, DesktopInput::Key> ||
                             std::is_same_v<E, DesktopInput::Text>) {
          return apply(e);
        } else if constexpr (std::is_same_v<E, DesktopInput::Release> || std::is_same_v<E, DesktopInput::Close>) {
          release_all();
          return {};
        } else {
          return {};  // Ping
        }
      },
      event.value);
}

CoreResult<void> InputInjector::apply(const DesktopInput::Button& e) {
  // The set changes only after the sink accepts: a refused press is not held, and a refused
  // release stays held for release_all to try again.
  auto sent = send_button(e.button, e.pressed);
  if (!sent) return sent;
  if (e.pressed) {
    held_buttons_.insert(e.button);
  } else {
    held_buttons_.erase(e.button);
  }
  return {};
}

CoreResult<void> InputInjector::apply(const DesktopInput::Key& e) {
  auto sent = send(key_record(e.code, e.pressed, e.extended));
  if (!sent) return sent;
  if (e.pressed) {
    // The extended flag is part of the identity: one code with and without it is two held keys.
    held_keys_.insert({e.code, e.extended});
  } else {
    held_keys_.erase({e.code, e.extended});
  }
  return {};
}

// Stops at the first refused unit; those before it stay typed. A character outside the basic plane
// takes two UTF-16 units, so four records.
CoreResult<void> InputInjector::apply(const DesktopInput::Text& e) {
  for (char16_t unit : utf16_units(e.text)) {
    if (auto down = send(unicode_record(unit, true)); !down) {
      // A refused down may still have half-happened: the up keeps it from sticking.
      (void)sink_.send(unicode_record(unit, false));
      return down;
    }
    if (auto up = send(unicode_record(unit, false)); !up) return up;
  }
  return {};
}

void InputInjector::release_all() {
  // Both sets are emptied before sending, so a Close followed by the destructor releases nothing
  // twice; a refused release is ignored and not retried.
  auto keys = std::exchange(held_keys_, {});
  auto buttons = std::exchange(held_buttons_, {});
  for (const auto& [code, extended] : keys) (void)sink_.send(key_record(code, false, extended));
  for (std::uint8_t button : buttons) (void)send_button(button, false);
}

}  // namespace lm
