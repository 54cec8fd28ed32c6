#include "shell/run.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.hpp"
#include "core/fatal.hpp"
#include "platform/data_protection.hpp"
#include "platform/input_sink.hpp"
#include "platform/screen.hpp"
#include "rt/event_loop_thread.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/automation.hpp"
#include "shell/bridge.hpp"
#include "shell/page_files.hpp"
#include "shell/shell_config.hpp"
#include "shell/window.hpp"
#include "update/setup.hpp"

namespace lm::shell {
namespace {

app::AppPlatform system_platform() {
  return app::AppPlatform{
      .screen = platform::open_system_screen(),
      .input_sink = platform::open_system_input(),
      .protection = std::make_shared<platform::KeyFileProtection>(platform::Paths()),
  };
}

// Takes our own flag out of the arguments GTK parses; true when it was there.
bool take_flag(std::vector<char*>& args, std::string_view flag) {
  auto found = std::remove_if(args.begin() + 1, args.end(), [&](char* arg) { return arg && flag == arg; });
  bool present = found != args.end();
  args.erase(found, args.end());
  return present;
}

}  // namespace

bool invoke_handler(app::App& app, app::Invocation invocation) {
  return app::dispatch_command(app, std::move(invocation));
}

int app_main(int argc, char** argv) { run(argc, argv); }

void run(int argc, char** argv) {
  // 1. The shell's builder: our own arguments first, GTK's at step 7.
  std::vector<char*> args(argv, argv + argc);
  bool automated = take_flag(args, kAutomationFlag);

  // 2. The updater plug-in takes nothing beyond the embedded configuration.

  // 3. The managed state, behind its lock inside App.
  Runtime runtime;
  app::App app(runtime, app::AppConfig{}, system_platform());

  // 4 and 5. The setup hook and the command handler.
  auto setup_hook = [&app] { update::setup_app(app); };
  InvokeHandler handler = [&app](app::Invocation invocation) { return invoke_handler(app, std::move(invocation)); };

  // 6. The embedded configuration, built on a thread of its own.
  std::optional<Result<ShellConfig>> built;
  auto thread = run_on_thread(kConfigStackBytes, [&built] {
    try {
      built = build_shell_config(page_files());
    } catch (...) {
    }
  });
  if (!thread) fatal("falha ao criar a thread da configuracao: " + thread.error().message());
  if (!built) fatal("falha ao montar a configuracao embutida");
  if (!*built) fatal("falha ao montar a configuracao embutida: " + built->error().message());
  const ShellConfig& config = **built;

  // 7. The shell on the main thread: window, setup hook, event loop.
  int gtk_argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  char** gtk_argv = args.data();
  GError* error = nullptr;
  if (!gtk_init_with_args(&gtk_argc, &gtk_argv, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "gtk_init";
    fatal("falha ao iniciar o kestro: " + message);
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  // One local page whose pictures are data URLs never loaded twice: caching
  // them only holds memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context, page_files(), config.content_security_policy);
  Window window = create_window(config, context, automated);
  install_bridge(window.view, std::string(kPageOrigin), std::move(handler));
  if (automated) allow_automation(context, window.view);
  webkit_web_view_load_uri(window.view, config.start_uri.c_str());
  gtk_widget_show_all(window.window);

  setup_hook();
  mark_event_loop_thread();
  gtk_main();

  // The window is gone: the process ends now, with every task and blocking job in it.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lm::shell
