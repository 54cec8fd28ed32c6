#pragma once
// What the window opens with, built from the configuration embedded in the
// program.

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "shell/page_files.hpp"

namespace lm::shell {

struct ShellConfig {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string start_uri;  // the window's page on the page scheme
  std::string content_security_policy;
};

// Fails when the window's page is not among `files`.
Result<ShellConfig> build_shell_config(std::span<const PageFile> files);

// The stack the configuration is built on.
inline constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

// Runs `fn` on a new thread with a stack of `stack_bytes` and waits for it.
// Fails, without running `fn`, when the thread cannot be created.
Result<void> run_on_thread(std::size_t stack_bytes, std::function<void()> fn);

}  // namespace lm::shell
