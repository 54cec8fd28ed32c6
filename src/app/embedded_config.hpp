#pragma once
// The application's configuration, built into the program and read by the
// shell at start.

#include <string_view>

#include "app/version.hpp"  // kVersion

namespace lm::app::embedded {

inline constexpr std::string_view kProductName = "Lumora";

inline constexpr std::string_view kWindowPage = "index.html";
inline constexpr std::string_view kWindowTitle = "Lumora";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 960;
inline constexpr int kWindowMinHeight = 600;

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; media-src 'self' blob: mediastream:; "
    "img-src 'self' data: blob:";

}  // namespace lm::app::embedded
