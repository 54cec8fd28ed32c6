/*
 * Gathers the window's settings from the embedded constants, and supplies the thread with a chosen
 * stack size that they can be built on.
 */
#include "shell/shell_config.hpp"

#include <pthread.h>

#include <cstring>

#include "app/embedded_config.hpp"
#include "shell/asset_scheme.hpp"

namespace lm::shell {

Result<ShellConfig> build_shell_config(std::span<const PageFile> files) {
  namespace embedded = app::embedded;
  std::string page = "/" + std::string(embedded::kWindowPage);
  if (!find_page_file(files, page)) return fail("pagina " + page + " ausente do programa");
  return ShellConfig{
      .title = std::string(embedded::kWindowTitle),
      .width = embedded::kWindowWidth,
      .height = embedded::kWindowHeight,
      .min_width = embedded::kWindowMinWidth,
      .min_height = embedded::kWindowMinHeight,
      .start_uri = std::string(kPageOrigin) + std::string(embedded::kWindowPage),
      .content_security_policy = std::string(embedded::kContentSecurityPolicy),
  };
}

Result<void> run_on_thread(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) {
    // Passing the address of the parameter fn works because the join below outlasts the thread. An
    // exception must not leave fn, as it would terminate the program.
    rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
          (*static_cast<std::function<void()>*>(data))();
          return nullptr;
        },
        &fn);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace lm::shell
