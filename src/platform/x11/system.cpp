/*
 * Binds the platform-neutral screen and input factories to their X11 classes; each call makes a
 * new, still unconnected object.
 */
#include "platform/input_sink.hpp"
#include "platform/screen.hpp"
#include "platform/x11/x11_input_sink.hpp"
#include "platform/x11/x11_screen.hpp"

namespace lm::platform {

std::unique_ptr<Screen> open_system_screen() { return std::make_unique<x11::X11Screen>(); }

std::unique_ptr<InputSink> open_system_input() { return std::make_unique<x11::X11InputSink>(); }

}  // namespace lm::platform
