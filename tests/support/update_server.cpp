/*
 * Each connection is a coroutine that does the TLS handshake, reads one request header, looks its
 * path up in the table of answers and writes the reply as that answer describes. Tests fill the
 * table and read the list of requested paths from their own thread, so one mutex guards both,
 * along with the connection handles. The shared state is held by every coroutine and so outlives
 * the server object if needed.
 */
#include "support/update_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <map>
#include <mutex>

#include "rt/task.hpp"
#include "support/test_ca.hpp"
#include "support/tls_listener.hpp"

namespace lm::test {
namespace {

namespace ssl = asio::ssl;
using asio::ip::tcp;

}  // namespace

struct UpdateServer::State {
  explicit State(Executor e) : ex(std::move(e)), acceptor(ex), ctx(ssl::context::tls_server) {}
  Executor ex;
  tcp::acceptor acceptor;
  ssl::context ctx;
  std::uint16_t port = 0;
  mutable std::mutex mutex;
  std::map<std::string, UpdateAnswer> answers;
  std::vector<std::string> requested;
  TaskHandle accept_task;
  std::vector<TaskHandle> connections;
};

namespace {

std::string status_line(unsigned status) {
  switch (status) {
    case 200: return "200 OK";
    case 204: return "204 No Content";
    case 302: return "302 Found";
    case 404: return "404 Not Found";
    default: return std::to_string(status) + " Status";
  }
}

awaitable<void> serve_connection(std::shared_ptr<UpdateServer::State> state, tcp::socket socket) {
  ssl::stream<tcp::socket> stream(std::move(socket), state->ctx);
  auto [hs] = co_await stream.async_handshake(ssl::stream_base::server, use_tuple);
  if (hs) co_return;
  std::string request;
  // A header that does not end within 16,384 bytes is an error, and the connection is dropped
  // without an answer.
  auto [rd, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(request, 16384), "\r\n\r\n", use_tuple);
  if (rd) co_return;
  // "GET /path HTTP/1.1"
  auto first_space = request.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from position
  // 4, "/a". A query string would stay part of it.
  auto second_space = request.find(' ', first_space + 1);
  std::string path = request.substr(first_space + 1, second_space - first_space - 1);
  UpdateAnswer answer{404, "not found", std::nullopt, {}};
  {
    // The path is recorded before any delay, so a test can see the request while its answer is
    // held back. The answer is copied, so the lock is not held during the waits below.
    std::lock_guard lock(state->mutex);
    state->requested.push_back(path);
    if (auto found = state->answers.find(path); found != state->answers.end()) answer = found->second;
  }
  if (answer.delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, answer.delay);
    co_await timer.async_wait(use_tuple);
  }
  std::string head = "HTTP/1.1 " + status_line(answer.status) + "\r\n";
  // The full body size is announced even when the answer stalls, so the client knows that more
  // should come. A 204 has neither a length nor a body.
  if (answer.status != 204 && answer.announce_length) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
  head += "Connection: close\r\n\r\n";
  // With the body "abcdef" and stall_after 3, "abc" is sent under a Content-Length of 6. Zero
  // sends the headers alone, and a value past the end sends the whole body.
  std::string out = head + (answer.status == 204 ? std::string() : answer.body.substr(0, answer.stall_after.value_or(answer.body.size())));
  auto [wr, written] = co_await asio::async_write(stream, asio::buffer(out), use_tuple);
  if (wr) co_return;
  if (answer.stall_after) {
    // Hold the connection open and silent until the client leaves.
    std::string sink;
    // Completes when the client closes, sends one more byte, or the task is cancelled.
    co_await asio::async_read(stream, asio::dynamic_buffer(sink, 1), use_tuple);
    co_return;
  }
  // The TLS close notification lets a client that was given no length tell a complete body from a
  // cut one.
  co_await stream.async_shutdown(use_tuple);
}

awaitable<void> accept_loop(std::shared_ptr<UpdateServer::State> state) {
  for (;;) {
    auto [ec, socket] = co_await state->acceptor.async_accept(use_tuple);
    if (ec) co_return;
    std::lock_guard lock(state->mutex);
    // The handle is kept so that the destructor can cancel a connection that is still stalled or
    // delayed.
    state->connections.push_back(spawn_task(state->ex, serve_connection(state, std::move(socket)), "update server"));
  }
}

}  // namespace

UpdateServer::UpdateServer(Executor ex, std::uint16_t port)
    : UpdateServer(ex, port, test_ca().server_cert_pem, test_ca().server_key_pem) {}

UpdateServer::UpdateServer(Executor ex, std::uint16_t port, const std::string& cert_pem, const std::string& key_pem)
    : state_(std::make_shared<State>(ex)) {
  state_->port = listen_with_tls(state_->acceptor, state_->ctx, cert_pem, key_pem, port);
  state_->accept_task = spawn_task(ex, accept_loop(state_), "update server");
}

UpdateServer::~UpdateServer() {
  // The port is free again once the destructor returns.
  state_->accept_task.cancel();
  // The loop is given time to end before the acceptor is closed from this thread, since an
  // acceptor must not be used by two threads at once.
  state_->accept_task.wait_finished(std::chrono::seconds(5));
  error_code ignored;
  state_->acceptor.close(ignored);
  std::lock_guard lock(state_->mutex);
  for (auto& c : state_->connections) c.cancel();
}

std::uint16_t UpdateServer::port() const { return state_->port; }

std::string UpdateServer::url(const std::string& path) const {
  // The path must bring its own leading slash, and the address matches the one in the test
  // certificate.
  return "https://127.0.0.1:" + std::to_string(port()) + path;
}

void UpdateServer::serve(const std::string& path, UpdateAnswer answer) {
  std::lock_guard lock(state_->mutex);
  // Replaces an earlier answer for the path; a request already looked up keeps its copy.
  state_->answers[path] = std::move(answer);
}

std::vector<std::string> UpdateServer::requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->requested;
}

}  // namespace lm::test
