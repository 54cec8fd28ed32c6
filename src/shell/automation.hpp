#pragma once
// Lets WebKit's WebDriver drive the program's own window (only when the
// program was started with --automation).

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lm::shell {

inline constexpr const char* kAutomationFlag = "--automation";

// Allows automation on `context`; a session that starts gets `view`, the
// program's only web view, as its browsing context.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace lm::shell
