#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

#include "shell/asset_scheme.hpp"

namespace lm::shell {
namespace {

bool own_page(const char* uri) { return uri && std::string_view(uri).starts_with(kPageOrigin); }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (own_page(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Window create_window(const ShellConfig& config, WebKitWebContext* context, bool automated) {
  Window result;
  result.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(result.window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry minimum{};
  minimum.min_width = config.min_width;
  minimum.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);

  result.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automated, nullptr));
  // The page is one image and a few controls: compositing it through software
  // GL only delays each picture and costs the web process and the X server a
  // share of a core. The window benchmark may keep WebKit's own choice to compare.
  if (!std::getenv("LM_BENCH_KEEP_COMPOSITING")) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(result.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(result.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // window.close() from the page, or an automation session ending, closes the window.
  g_signal_connect_swapped(result.view, "close", G_CALLBACK(gtk_widget_destroy), result.window);
  gtk_container_add(GTK_CONTAINER(result.window), GTK_WIDGET(result.view));
  g_signal_connect(result.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return result;
}

}  // namespace lm::shell
