#pragma once
// The page's command bridge: window.__lm_ipc.invoke(cmd, args) returns a
// Promise that the program settles through a script message handler.

#include <functional>
#include <string_view>

#include "app/invocation.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace lm::shell {

// The script message channel behind __lm_ipc.
inline constexpr std::string_view kBridgeChannel = "lm_ipc";

// Takes one call from the page; false when the command is none of the
// program's, and the bridge then rejects it as not found.
using InvokeHandler = std::function<bool(app::Invocation)>;

// Injects the page's half into `view` and routes its calls to `handler`. Only
// pages served from `origin` (scheme://host/) are answered.
void install_bridge(WebKitWebView* view, std::string origin, InvokeHandler handler);

}  // namespace lm::shell
