#pragma once
// The program's one window and its web view.

#include "shell/shell_config.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace lm::shell {

struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Builds the window around a web view of `context` that may only show the
// page scheme and never opens another window. `automated` marks the view as
// driven by automation. Closing the window (or the page asking to close)
// quits the GTK main loop. Nothing is shown or loaded yet.
Window create_window(const ShellConfig& config, WebKitWebContext* context, bool automated);

}  // namespace lm::shell
