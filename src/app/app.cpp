/*
 * Sets up an App; the runtime is borrowed and must outlive it.
 */
#include "app/app.hpp"

namespace lm::app {

App::App(Runtime& runtime, AppConfig config, AppPlatform platform)
    : runtime_(runtime), config_(std::move(config)), platform_(std::move(platform)) {}

}  // namespace lm::app
