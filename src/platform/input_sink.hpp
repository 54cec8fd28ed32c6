#pragma once
// The input target: one Windows-style input record at a time, accepted or
// refused. Backends translate records into their own injection calls.

#include <cstdint>
#include <memory>
#include <variant>

namespace lm::platform {

// Mouse record flags.
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;

// Keyboard record flags.
inline constexpr std::uint32_t kKeyExtended = 0x1;
inline constexpr std::uint32_t kKeyUp = 0x2;
inline constexpr std::uint32_t kKeyUnicode = 0x4;

// Wheel units per notch.
inline constexpr int kWheelDelta = 120;

struct MouseRecord {
  std::int32_t dx = 0;          // absolute moves: 0..65535 across the primary monitor
  std::int32_t dy = 0;
  std::int32_t mouse_data = 0;  // wheel delta, signed
  std::uint32_t flags = 0;
  friend bool operator==(const MouseRecord&, const MouseRecord&) = default;
};

struct KeyboardRecord {
  std::uint16_t vk = 0;    // virtual-key code, 0 for Unicode records
  std::uint16_t scan = 0;  // UTF-16 code unit for Unicode records
  std::uint32_t flags = 0;
  friend bool operator==(const KeyboardRecord&, const KeyboardRecord&) = default;
};

using InputRecord = std::variant<MouseRecord, KeyboardRecord>;

class InputSink {
 public:
  virtual ~InputSink() = default;
  // True when the record was injected (or, for a key with no local
  // equivalent, deliberately dropped); false when the system refused it.
  virtual bool send(const InputRecord& record) = 0;
};

// The input target of the desktop this process runs on ($DISPLAY on X11).
std::unique_ptr<InputSink> open_system_input();

}  // namespace lm::platform
