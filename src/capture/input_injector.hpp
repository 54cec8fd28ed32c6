#pragma once
// Applies the controller's input events on this desktop, remembering what it
// holds down so that nothing stays pressed once the controller is gone.

#include <cstdint>
#include <set>
#include <utility>

#include "core/core_error.hpp"
#include "platform/input_sink.hpp"
#include "wire/desktop_input.hpp"

namespace lm {

inline constexpr const char* kInputRefused = "Windows recusou a entrada (janela elevada ou desktop protegido)";
inline constexpr const char* kInvalidButton = "botao invalido";

class InputInjector {
 public:
  using HeldKey = std::pair<std::uint16_t, bool>;  // (virtual-key code, extended)

  explicit InputInjector(platform::InputSink& sink) : sink_(sink) {}
  // Releases everything still held.
  ~InputInjector();
  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  CoreResult<void> apply_input(const DesktopInput& event);
  // One mouse-button record; does not touch the held set.
  CoreResult<void> send_button(std::uint8_t button, bool pressed);
  // Key-ups for every held key in ascending order, then button-ups; never fails.
  void release_all();

  const std::set<HeldKey>& held_keys() const { return held_keys_; }
  const std::set<std::uint8_t>& held_buttons() const { return held_buttons_; }

 private:
  CoreResult<void> send(const platform::InputRecord& record);
  CoreResult<void> apply(const DesktopInput::Button& e);
  CoreResult<void> apply(const DesktopInput::Key& e);
  CoreResult<void> apply(const DesktopInput::Text& e);

  platform::InputSink& sink_;
  std::set<HeldKey> held_keys_;
  std::set<std::uint8_t> held_buttons_;
};

}  // namespace lm
