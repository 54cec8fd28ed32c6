/*
 * Lets a WebDriver session take over the program's existing window. allow_automation subscribes to
 * the context; when a session starts, it is given the program's name and version and a handler
 * that answers its request for a web view with the one already open.
 */
#include "shell/automation.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "app/embedded_config.hpp"

namespace lm::shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  std::string name(app::embedded::kProductName);
  webkit_application_info_set_name(info, name.c_str());
  std::string version(app::embedded::kVersion);
  unsigned major = 0, minor = 0, micro = 0;
  // Numbers sscanf does not reach keep their zero: "1.4" gives 1, 4, 0, and the tail of
  // "1.4.2-rc1" is dropped.
  std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace lm::shell
