#pragma once
// The update log "updates.log" in the application's data folder: one line per
// updater event, "{seconds} version={version} {event}\n".

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace lm::update {

inline constexpr const char* kUpdateLogFile = "updates.log";

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Whole seconds since the Unix epoch, 0 for a clock before it.
std::string update_log_line(std::chrono::system_clock::time_point now, std::string_view version,
                            std::string_view event);

// Appends one line; every failure is ignored. Empty clock: the system clock.
void append_update_log(const app::App& app, std::string_view event, const WallClock& clock = {});

}  // namespace lm::update
