// Round trips of the page's polling commands through the window's bridge:
// `snapshot`, and `latest_frame` answering a fresh 150 KB data URL on every
// call. The page in a real web view times each call with performance.now().
//   DISPLAY=:N bridge_bench [rounds]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/embedded_config.hpp"
#include "rt/bounded_queue.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/bridge.hpp"

namespace {

using namespace lm;

constexpr char kPage[] = R"(<!DOCTYPE html><meta charset="utf-8"><script type="module" src="/bench.js"></script>)";

// Drives the benchmark from inside the page. Twenty unmeasured calls warm up a command before its
// timed rounds; the two commands run one after the other, so they do not compete. The size
// reported is that of the last answer, and bench_done carries the results back to the handler in
// main.
constexpr char kScript[] = R"js(
const invoke = window.__lm_ipc.invoke;
const rounds = Number(new URLSearchParams(location.search).get('rounds')) || 300;
async function timed(command) {
  let bytes = 0;
  for (let i = 0; i < 20; i++) await invoke(command);
  // The page's clock is coarse (about 1 ms): one call is the mean of many,
  // the slowest call a bound.
  let slowest = 0;
  const begin = performance.now();
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    const answer = await invoke(command);
    slowest = Math.max(slowest, performance.now() - start);
    bytes = typeof answer === 'string' ? answer.length : JSON.stringify(answer).length;
  }
  return { command, rounds, bytes, mean_ms: (performance.now() - begin) / rounds, max_ms: slowest };
}
(async () => {
  const results = [await timed('snapshot'), await timed('latest_frame')];
  await invoke('bench_done', { results });
})();
)js";

// The span borrows the text, which must outlive its use by the page scheme; the two constants
// passed here have static storage.
std::span<const unsigned char> bytes_of(const char* text, std::size_t size) {
  return {reinterpret_cast<const unsigned char*>(text), size};
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0, which the script treats as missing: "abc" becomes rounds=0
  // in the address and then 300 in the page.
  int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bridge_bench needs an X display\n");
    return 1;
  }
  Runtime runtime;
  app::App app(runtime, app::AppConfig{}, app::AppPlatform{});

  // A controller session that is only its cells: the frame cell gets a new
  // 150 KB picture before every latest_frame call.
  auto [frames_tx, frames_rx] = make_watch(FrameUrl{});
  auto [status_tx, status_rx] = make_watch<SessionStatus>(SessionStatus{});
  auto [input_tx, input_rx] = make_bounded_queue<DesktopInput>(runtime.executor(), 128);
  {
    // The inner scope gives State back before the main loop starts; held through gtk_main, it
    // would block any command that locks it.
    auto state = app.state().lock();
    (*state)->viewer.emplace(app::ViewerSession{app::SessionTask{TaskHandle{}, status_rx}, input_tx, frames_rx});
  }
  std::string prefix = "data:image/jpeg;base64,";
  // The prefix is 23 bytes, so 153577 letters follow and the whole URL is 150 * 1024 = 153600
  // bytes.
  std::string frame = prefix + std::string(150 * 1024 - prefix.size(), 'A');

  // Stays 1 unless bench_done arrives, so running into the timeout below counts as a failure.
  int exit_code = 1;
  // Captures main's locals by reference, which holds because they live until the process exits.
  // bench_done is answered here and does not reach the dispatcher.
  shell::InvokeHandler handler = [&](app::Invocation call) {
    if (call.command == "bench_done") {
      const auto args = nlohmann::ordered_json::parse(std::get<std::string>(call.args));
      for (const auto& r : args["results"]) {
        std::printf("%-13s rounds %4d  answer %7d B  mean %.3f ms  slowest %.0f ms\n",
                    r["command"].get<std::string>().c_str(), r["rounds"].get<int>(), r["bytes"].get<int>(),
                    r["mean_ms"].get<double>(), r["max_ms"].get<double>());
      }
      exit_code = 0;
      call.resolve(nlohmann::ordered_json(nullptr));
      gtk_main_quit();
      return true;
    }
    // A new string is allocated per call, so the cell gets a different pointer each time; that
    // copy of 150 KB is part of the measured round trip.
    if (call.command == "latest_frame") frames_tx.send_replace(std::make_shared<const std::string>(frame));
    return app::dispatch_command(app, std::move(call));
  };

  // The minus one leaves out the literal's terminating zero byte, which is not part of the page or
  // the script.
  const shell::PageFile files[] = {{"/index.html", bytes_of(kPage, sizeof kPage - 1)},
                                   {"/bench.js", bytes_of(kScript, sizeof kScript - 1)}};
  WebKitWebContext* context = webkit_web_context_new();
  shell::register_page_scheme(context, files, std::string(app::embedded::kContentSecurityPolicy));
  GtkWidget* window = gtk_offscreen_window_new();
  // The context can be set only while the view is being constructed, and it must be this one,
  // since the page scheme is registered on it.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Installed before the load begins, so that window.__lm_ipc is there when bench.js runs.
  shell::install_bridge(view, std::string(shell::kPageOrigin), handler);
  std::string uri = std::string(shell::kPageOrigin) + "index.html?rounds=" + std::to_string(rounds);
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
  // Bounds the run at two minutes if the page never reports.
  g_timeout_add_seconds(120, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  // _Exit runs no destructors and does not flush stdio, so the printed results must be pushed out
  // first.
  std::fflush(nullptr);
  std::_Exit(exit_code);
}
