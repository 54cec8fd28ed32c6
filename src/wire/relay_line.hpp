#pragma once
// The LAN relay's opening exchange, shared by the relay server and the
// client: the line "lm-relay/1 <room> [ignored...]\n", answered by "OK\n"
// once the room is taken.

#include <cstddef>
#include <string>
#include <string_view>

namespace lm {

inline constexpr std::size_t kRelayLineMax = 256;
inline constexpr std::string_view kRelayProtocol = "lm-relay/1";
inline constexpr std::string_view kRelayOk = "OK\n";

inline std::string relay_line(std::string_view room) {
  std::string line(kRelayProtocol);
  line += ' ';
  line += room;
  line += '\n';
  return line;
}

}  // namespace lm
