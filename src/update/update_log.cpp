/*
 * Formats an updater event as one line and appends it to the log in a single write. Line breaks
 * inside an event are not removed here, so callers must pass one-line text, such as failure_event
 * returns.
 */
#include "update/update_log.hpp"

#include "app/embedded_config.hpp"
#include "app/protected_files.hpp"
#include "platform/private_file.hpp"

namespace lm::update {

std::string update_log_line(std::chrono::system_clock::time_point now, std::string_view version,
                            std::string_view event) {
  const auto since_epoch = now.time_since_epoch();
  // The cast cuts fractions, so 12.9 seconds gives 12; without the sign test, a clock two seconds
  // before the epoch would give -2.
  const long long seconds =
      since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::string line = std::to_string(seconds);
  line += " version=";
  line += version;
  line += ' ';
  line += event;
  line += '\n';
  return line;
}

void append_update_log(const app::App& app, std::string_view event, const WallClock& clock) {
  auto dir = app::local_data_dir(app);
  if (!dir) return;
  const auto now = clock ? clock() : std::chrono::system_clock::now();
  const std::string line = update_log_line(now, app::embedded::kVersion, event);
  // One write per line: concurrent appenders never interleave inside a line.
  [[maybe_unused]] auto ignored = platform::append_private_file(
      *dir / kUpdateLogFile, {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

}  // namespace lm::update
