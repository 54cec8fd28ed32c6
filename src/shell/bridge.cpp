/*
 * Carries calls from the page's script to the program's handler and the answers back. The injected
 * script posts each call as a message; on_message checks which page is open, reads the message
 * into a Call and passes it on as an Invocation with one callback to resolve and one to reject.
 * Both callbacks share a PendingReply, so an answer may come after on_message has returned and
 * from another thread.
 */
#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch.hpp"
#include "shell/envelope.hpp"
#include "shell/main_thread.hpp"

namespace lm::shell {
namespace {

using nlohmann::ordered_json;

// The arguments cross as JSON text (so their key order survives) and raw
// bytes as an array of numbers.
constexpr std::string_view kScript = R"js((() => {
  const channel = window.webkit.messageHandlers.lm_ipc;
  const message = (cmd, args) => {
    if (args instanceof ArrayBuffer) return { cmd, bytes: Array.from(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { cmd, bytes: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return { cmd, args: JSON.stringify(args === undefined ? {} : args) };
  };
  const invoke = (cmd, args) =>
    channel.postMessage(message(cmd, args)).then((reply) => {
      const envelope = JSON.parse(reply);
      if (envelope.ok) return envelope.value;
      throw envelope.value;
    });
  Object.defineProperty(window, '__lm_ipc', { value: Object.freeze({ invoke }), enumerable: false });
})();
)js";

constexpr const char* kBadMessage = "invalid IPC message: expected {cmd, args}";

// The page's pending Promise. WebKit objects are only touched on the main
// thread, whichever thread answers or lets go last.
class PendingReply {
 public:
  // Takes its own references, because the callbacks can outlive the signal emission that lent
  // these two objects.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    // Captures the two pointers rather than this: the object may be gone by the time the main loop
    // runs the release.
    on_main_thread([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Only the first answer counts. `value` is JSON or an app::Answer.
  template <class Value>
  static void answer(const std::shared_ptr<PendingReply>& self, bool ok, const Value& value) {
    // The exchange tests and sets in one step, so of two threads answering at once just one goes
    // on.
    if (self->answered_.exchange(true)) return;
    // The envelope is built on the answering thread; holding self keeps the reply and context
    // referenced until the main thread has used them.
    on_main_thread([self, text = reply_envelope(ok, value)] {
      JSCValue* result = jsc_value_new_string(self->context_, text.c_str());
      // Rejections are returned as values too: the script reads ok from the envelope and throws,
      // which rejects the page's Promise.
      webkit_script_message_reply_return_value(self->reply_, result);
      g_object_unref(result);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

struct Call {
  std::string command;
  std::variant<std::string, std::vector<std::uint8_t>> args;
};

// A missing property reads as undefined, so it gives nullopt just like one of another type.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

// Fetches the whole array as one JSON text and parses that, instead of asking the engine for each
// element. One bad element drops the lot: [0,255] gives two bytes, [7,-1] or [7,1.5] gives
// nullopt, and [] is a valid empty payload.
std::optional<std::vector<std::uint8_t>> bytes_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  char* json = jsc_value_is_array(value) ? jsc_value_to_json(value, 0) : nullptr;
  g_object_unref(value);
  if (!json) return std::nullopt;
  // With exceptions turned off, a parse failure yields a discarded value, which the is_array test
  // below turns away.
  auto parsed = ordered_json::parse(json, nullptr, false);
  g_free(json);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(parsed.size());
  for (const auto& item : parsed) {
    if (!item.is_number_unsigned() || item.get<unsigned>() > 255) return std::nullopt;
    bytes.push_back(item.get<std::uint8_t>());
  }
  return bytes;
}

std::optional<Call> read_call(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  auto command = string_property(message, "cmd");
  if (!command) return std::nullopt;
  // The presence of bytes decides the form: if it is malformed the call fails, even when args is
  // there as well.
  if (jsc_value_object_has_property(message, "bytes")) {
    auto bytes = bytes_property(message, "bytes");
    if (!bytes) return std::nullopt;
    return Call{std::move(*command), std::move(*bytes)};
  }
  // Read by the dispatcher, strictly and with the reader's own texts.
  auto args = string_property(message, "args");
  if (!args) return std::nullopt;
  return Call{std::move(*command), std::move(*args)};
}

// Owned by the signal connection made in install_bridge, and deleted when that connection goes.
struct BridgeTarget {
  WebKitWebView* view;
  std::string origin;
  InvokeHandler handler;
};

bool from_own_page(const BridgeTarget& target) {
  const char* uri = webkit_web_view_get_uri(target.view);
  return uri && std::string_view(uri).starts_with(target.origin);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& target = *static_cast<BridgeTarget*>(data);
  if (!from_own_page(target)) {
    webkit_script_message_reply_return_error_message(reply, "IPC is not allowed from this page");
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  auto call = read_call(message);
  if (!call) {
    PendingReply::answer(pending, false, kBadMessage);
    return TRUE;
  }
  // Copied before the move below, as the not-found text still needs the name.
  std::string command = call->command;
  app::Invocation invocation{
      std::move(call->command),
      std::move(call->args),
      [pending](app::Answer value) { PendingReply::answer(pending, true, value); },
      [pending](ordered_json value) { PendingReply::answer(pending, false, value); },
  };
  // Should the handler return false after a callback has already answered, the answered flag drops
  // this second reply.
  if (!target.handler(std::move(invocation))) {
    PendingReply::answer(pending, false, app::command_not_found_text(command));
  }
  return TRUE;
}

}  // namespace

void install_bridge(WebKitWebView* view, std::string origin, InvokeHandler handler) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  std::string script(kScript);
  // Injected at document start so that __lm_ipc exists before the page's own scripts run, and in
  // the top frame alone, so embedded frames do not get it.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  std::string channel(kBridgeChannel);
  std::string signal = "script-message-with-reply-received::" + channel;
  auto* target = new BridgeTarget{view, std::move(origin), std::move(handler)};
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), target,
                        [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); },
                        GConnectFlags{});
  // Registered after the signal is connected, so the first message on the channel already finds
  // its handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(), nullptr);
}

}  // namespace lm::shell
