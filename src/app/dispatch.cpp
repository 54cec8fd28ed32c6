/*
 * Finds a call's body by name in a fixed table and sees that the call gets its answer. The
 * argument text is checked first; then a synchronous body runs on the calling thread, while an
 * asynchronous one becomes a task on the runtime that owns the call. Bodies read their arguments,
 * run the command and hand its Result to one helper, which resolves or rejects. A body that throws
 * instead is answered from the exception, so a body must not throw once it has answered: the call
 * takes one answer in total.
 */
#include "app/dispatch.hpp"

#include <array>
#include <cstdio>
#include <exception>

#include "app/command_args.hpp"
#include "app/commands.hpp"

namespace lm::app {
namespace {

using Json = nlohmann::ordered_json;

Json to_json(Json&& value) { return std::move(value); }
// An empty optional is a success that resolves with null, not a rejection: this is what the page
// gets from show_internet_key when no key is held.
Json to_json(std::optional<std::string>&& value) { return value ? Json(std::move(*value)) : Json(nullptr); }
// A frame's data URL, the one large answer, stays shared up to the reply.
Answer to_json(FrameUrl&& frame) { return Answer(std::move(frame)); }
Json to_json(HostInfo&& info) { return host_info_to_json(info); }

// Settles the call from a Result: an error rejects with its message as a JSON string, a void
// success resolves with null, and a value goes through the to_json overload for its type. The
// value is moved out, so a result must not be used afterwards.
template <class T>
void answer(Invocation& call, Result<T> result) {
  if (!result) {
    call.reject(Json(result.error().message()));
  } else if constexpr (std::is_void_v<T>) {
    call.resolve(Json(nullptr));
  } else {
    // Json values convert implicitly to Answer here, while a FrameUrl already comes back as an
    // Answer holding the shared text.
    call.resolve(to_json(std::move(*result)));
  }
}

// A body that failed instead of answering still gets an answer, so the page
// never waits forever; a lock it poisoned is what every later call reports.
void answer_after_failure(App& app, Invocation& call, const std::string& what) {
  std::fprintf(stderr, "command %s failed: %s\n", call.command.c_str(), what.c_str());
  // Once the State lock is poisoned the fixed text replaces the exception's own, which then
  // appears only on stderr.
  call.reject(Json(app.state().poisoned() ? std::string(kPoisonedLock) : what));
}

// Synchronous bodies, run on the calling thread.
void run_snapshot(App& app, Invocation& call) { answer(call, snapshot(app)); }
void run_latest_frame(App& app, Invocation& call) { answer(call, latest_frame(app)); }
void run_stop_host(App& app, Invocation& call) { answer(call, stop_host(app)); }
void run_disconnect_remote(App& app, Invocation& call) { answer(call, disconnect_remote(app)); }
void run_show_internet_key(App& app, Invocation& call) { answer(call, show_internet_key(app)); }

void run_remote_input(App& app, Invocation& call) {
  auto event = read_event_argument(call);
  // An unreadable event is answered as a failed void command, and remote_input is not called.
  if (!event) return answer(call, Result<void>(unexpected(std::move(event).error())));
  answer(call, remote_input(app, *event));
}

void run_save_internet_key(App& app, Invocation& call) {
  auto key = CommandArgs("save_internet_key", call).required<std::string>("key", read_text_value);
  if (!key) return answer(call, Result<void>(unexpected(std::move(key).error())));
  answer(call, save_internet_key(app, SecretText(std::move(*key))));
}

// Asynchronous bodies: the arguments are taken on the runtime too.
awaitable<void> run_start_host(App& app, Invocation& call) {
  CommandArgs args("start_host", call);
  // Arguments are read in a fixed order and the first failure is the one reported, so a bad
  // consent hides a bad internet flag.
  auto consent = args.required<bool>("consent", read_bool_value);
  if (!consent) {
    answer(call, Result<void>(unexpected(std::move(consent).error())));
    co_return;
  }
  auto internet = args.optional<bool>("internet", read_bool_value);
  if (!internet) {
    answer(call, Result<void>(unexpected(std::move(internet).error())));
    co_return;
  }
  // An absent internet flag means a LAN share. The reference to the call stays valid across this
  // suspension because answer_later keeps the call in its own coroutine frame.
  auto info = co_await start_host(app, *consent, internet->value_or(false));
  answer(call, std::move(info));
}

// Reads address, id, code, quality and internet in that order and stops at the first failure. Only
// the last two may be absent, giving Quality::Fast and false.
Result<ConnectArgs> take_connect_args(const Invocation& call) {
  CommandArgs args("connect_remote", call);
  ConnectArgs out;
  auto address = args.required<std::string>("address", read_text_value);
  if (!address) return unexpected(std::move(address).error());
  auto id = args.required<std::string>("id", read_text_value);
  if (!id) return unexpected(std::move(id).error());
  auto code = args.required<std::string>("code", read_text_value);
  if (!code) return unexpected(std::move(code).error());
  auto quality = args.optional<Quality>("quality", quality_variant_visitor);
  if (!quality) return unexpected(std::move(quality).error());
  auto internet = args.optional<bool>("internet", read_bool_value);
  if (!internet) return unexpected(std::move(internet).error());
  out.address = std::move(*address);
  out.id = std::move(*id);
  out.code = std::move(*code);
  out.quality = quality->value_or(Quality::Fast);
  out.internet = internet->value_or(false);
  return out;
}

awaitable<void> run_connect_remote(App& app, Invocation& call) {
  auto args = take_connect_args(call);
  if (!args) {
    answer(call, Result<void>(unexpected(std::move(args).error())));
    co_return;
  }
  auto connected = co_await connect_remote(app, std::move(*args));
  answer(call, std::move(connected));
}

using SyncBody = void (*)(App&, Invocation&);

// Each entry sets exactly one of the two bodies. dispatch_command tests async first and otherwise
// calls sync without a null check, so an entry with neither would crash.
struct Command {
  std::string_view name;
  SyncBody sync = nullptr;
  AsyncCommandBody async = nullptr;
};

// The size must match the list: a longer list does not compile, and a shorter one leaves entries
// with an empty name and null bodies, which an empty command name would match.
constexpr std::array<Command, 9> kCommands = {{
    {"snapshot", run_snapshot},
    {"latest_frame", run_latest_frame},
    {"remote_input", run_remote_input},
    {"stop_host", run_stop_host},
    {"disconnect_remote", run_disconnect_remote},
    {"show_internet_key", run_show_internet_key},
    {"save_internet_key", run_save_internet_key},
    {"start_host", nullptr, run_start_host},
    {"connect_remote", nullptr, run_connect_remote},
}};


// Owns the call for as long as the asynchronous body runs.
awaitable<void> answer_later(App& app, Invocation call, AsyncCommandBody body) {
  // The failure is kept outside the handler because co_await is not allowed inside a catch block,
  // and the cancellation state is read with one.
  std::exception_ptr failure;
  std::string text;
  try {
    co_await body(app, call);
    co_return;
  } catch (const std::exception& e) {
    failure = std::current_exception();
    text = e.what();
  }
  // Only the runtime's own cancellation goes unanswered: the program is ending
  // and nobody is left to hear it. Any other failure, a system error included,
  // is the call's answer.
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  // Both conditions are needed to stay silent. A cancellation-like error raised while this task
  // itself was not cancelled is still answered.
  if (cancellation.cancelled() == asio::cancellation_type::none || !is_cancellation(failure)) {
    answer_after_failure(app, call, text);
  }
  std::rethrow_exception(failure);
}

}  // namespace

void spawn_async_command(App& app, Invocation invocation, AsyncCommandBody body) {
  // Copied before the call is moved: arguments of one function call have no fixed evaluation
  // order, so reading the name beside the move could find it empty.
  std::string name = invocation.command;
  spawn_task(app.runtime().executor(), answer_later(app, std::move(invocation), body), std::move(name)).detach();
}

bool dispatch_command(App& app, Invocation invocation) {
  const Command* command = nullptr;
  for (const auto& c : kCommands) {
    if (c.name == invocation.command) command = &c;
  }
  // Nothing is answered on this path.
  if (!command) return false;
  // Applies to every known command, even one that takes no arguments. The call is rejected here,
  // hence the true.
  if (auto readable = check_argument_text(invocation); !readable) {
    invocation.reject(Json(readable.error().message()));
    return true;
  }
  if (command->async) {
    spawn_async_command(app, std::move(invocation), command->async);
    return true;
  }
  try {
    command->sync(app, invocation);
  } catch (const std::exception& e) {
    // The shell's thread must survive a body that broke an invariant.
    answer_after_failure(app, invocation, e.what());
  }
  return true;
}

}  // namespace lm::app
