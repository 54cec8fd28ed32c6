// libFuzzer target for what a peer sends before and after authentication: the
// relay's handshake line, sealed frames (forged, replayed, bit-flipped) and the
// host's input path. The first byte picks the part, the rest drives it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "crypto/channel.hpp"
#include "desktop/host_input.hpp"
#include "desktop/protocol.hpp"
#include "platform/fake/fake_input_sink.hpp"
#include "relay/relay_handshake.hpp"
#include "support/memory_stream.hpp"
#include "wire/desktop_input.hpp"

namespace {

using namespace lm;

// Reads bytes from the fuzz input, giving zeros once it runs out.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> d) : data_(d) {}
  bool empty() const { return pos_ >= data_.size(); }
  std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, data_.size() - std::min(pos_, data_.size()));
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
T run(asio::io_context& io, awaitable<T> task) {
  std::optional<T> out;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    if (e) std::abort();
    out.emplace(std::move(value));
  });
  io.run();
  io.restart();
  check(out.has_value());
  return std::move(*out);
}

// The line reader consumes nothing past its LF (those bytes belong to the
// partner), at most 257 bytes, and quotes the peer's token only in short.
void relay_line(std::span<const std::uint8_t> bytes) {
  bytes = bytes.first(std::min<std::size_t>(bytes.size(), 4096));
  int fds[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  check(::send(fds[1], bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()));
  ::shutdown(fds[1], SHUT_WR);
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.assign(asio::ip::tcp::v4(), fds[0]);
  auto label = run(io, read_relay_handshake(socket));

  std::string rest;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fds[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;) rest.append(buf, n);
  ::close(fds[1]);

  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto lf = all.find('\n');
  std::size_t consumed = std::min<std::size_t>(all.size(), kRelayLineMax + 1);
  if (lf != std::string_view::npos && lf <= kRelayLineMax) consumed = lf + 1;
  check(rest == all.substr(consumed));
  if (label) {
    check(!label->empty() && is_valid_utf8(*label) && trim_unicode_whitespace(*label) == *label);
  } else {
    check(label.error().message().size() <= 64 + std::string("protocolo de relay desconhecido: ").size() + 64 * 3);
  }
}

ChannelKey key_of(std::uint8_t seed) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(seed);
  return ChannelKey(std::span<const std::uint8_t, 32>(bytes));
}

// A refused frame leaves the receiving cipher as it was: the next genuine
// frame still opens.
void sealed_frames(Input& in) {
  const auto key = key_of(in.byte());
  auto sender = ChannelCipher::create(key);
  auto receiver = ChannelCipher::create(key);
  const auto ad = as_bytes(kInputAd);
  std::vector<Bytes> delivered;
  for (int ops = 0; ops < 64 && !in.empty(); ++ops) {
    const auto before = receiver.last_received();
    const std::uint8_t op = in.byte();
    auto plain = in.take(in.byte());
    Bytes frame;
    switch (op % 5) {
      case 0: {  // genuine
        frame = sender.seal(ad, plain);
        auto opened = receiver.open(ad, frame);
        check(opened && std::equal(opened->begin(), opened->end(), plain.begin(), plain.end()));
        check(receiver.last_received() == sender.send_counter() - 1);
        delivered.push_back(frame);
        continue;
      }
      case 1:  // forged
        frame.assign(plain.begin(), plain.end());
        break;
      case 2:  // replayed
        if (delivered.empty()) continue;
        frame = delivered[in.byte() % delivered.size()];
        break;
      case 3: {  // one bit flipped in a frame never delivered
        frame = sender.seal(ad, plain);
        const std::size_t bit = in.u16() % (frame.size() * 8);
        frame[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        break;
      }
      default:  // sealed for another channel
        frame = sender.seal(as_bytes(kVideoAd), plain);
        break;
    }
    Bytes out;
    check(!receiver.open(ad, frame));
    check(!receiver.open_into(ad, frame, out));
    check(receiver.last_received() == before);
  }
  const std::uint8_t last[] = {1, 2, 3};
  auto opened = receiver.open(ad, sender.seal(ad, last));
  check(opened && opened->size() == 3);
}

DesktopInput event_of(Input& in) {
  switch (in.byte() % 7) {
    case 0: return DesktopInput::Move{in.u16(), in.u16()};
    case 1: return DesktopInput::Button{static_cast<std::uint8_t>(in.byte() % 4), (in.byte() & 1) != 0};
    case 2: return DesktopInput::Scroll{static_cast<std::int16_t>(in.u16())};
    case 3: {
      const std::uint8_t flags = in.byte();
      return DesktopInput::Key{static_cast<std::uint16_t>(in.u16() % 300), (flags & 1) != 0, (flags & 2) != 0};
    }
    case 4: {
      auto t = in.take(in.byte() % 8);
      return DesktopInput::Text{std::string(t.begin(), t.end())};
    }
    case 5: return DesktopInput::Release{};
    default: return DesktopInput::Ping{};
  }
}

void append_frame(std::vector<std::uint8_t>& stream, std::span<const std::uint8_t> frame) {
  const auto n = static_cast<std::uint32_t>(frame.size());
  for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  stream.insert(stream.end(), frame.begin(), frame.end());
}

// Keys and buttons down after `records`, keyed so a down and its up cancel.
std::set<std::pair<int, int>> held_after(const std::vector<platform::InputRecord>& records) {
  static const std::map<std::uint32_t, std::pair<int, bool>> kButtons = {
      {platform::kMouseLeftDown, {0, true}},   {platform::kMouseLeftUp, {0, false}},
      {platform::kMouseRightDown, {1, true}},  {platform::kMouseRightUp, {1, false}},
      {platform::kMouseMiddleDown, {2, true}}, {platform::kMouseMiddleUp, {2, false}},
  };
  std::set<std::pair<int, int>> held;
  for (const auto& r : records) {
    if (const auto* k = std::get_if<platform::KeyboardRecord>(&r)) {
      const int kind = static_cast<int>(k->flags & (platform::kKeyExtended | platform::kKeyUnicode));
      const std::pair<int, int> id{k->vk | kind << 16, k->scan};
      if (k->flags & platform::kKeyUp) {
        held.erase(id);
      } else {
        held.insert(id);
      }
    } else {
      const auto& m = std::get<platform::MouseRecord>(r);
      for (const auto& [flag, change] : kButtons) {
        if (!(m.flags & flag)) continue;
        if (change.second) {
          held.insert({-1, change.first});
        } else {
          held.erase({-1, change.first});
        }
      }
    }
  }
  return held;
}

// Whatever the controller sends and however its stream ends, nothing it
// pressed stays down on the host once the input loop is over.
void host_input(Input& in) {
  const auto key = key_of(7);
  auto sender = ChannelCipher::create(key);
  std::vector<std::uint8_t> stream;
  std::vector<Bytes> sent;
  for (int frames = 0; frames < 64 && !in.empty(); ++frames) {
    const std::uint8_t kind = in.byte();
    Bytes frame;
    switch (kind % 4) {
      case 0:
      case 1: {  // a well-formed event
        const auto json = serialize_desktop_input(event_of(in));
        frame = sender.seal(as_bytes(kInputAd), as_bytes(json));
        break;
      }
      case 2: {  // any plaintext, sealed properly
        auto text = in.take(in.u16() % 5000);
        frame = sender.seal(as_bytes(kInputAd), text);
        break;
      }
      default:  // raw bytes, or a replay of an earlier frame
        if (!sent.empty() && (kind & 0x10)) {
          frame = sent[in.byte() % sent.size()];
        } else {
          auto raw = in.take(in.byte());
          frame.assign(raw.begin(), raw.end());
        }
        break;
    }
    append_frame(stream, frame);
    sent.push_back(std::move(frame));
  }
  // Sometimes the stream stops in the middle of a frame.
  if (const std::uint8_t cut = in.byte(); cut && cut < stream.size()) stream.resize(stream.size() - cut);

  platform::FakeInputSink sink;
  asio::io_context io;
  auto [reader, writer] = Transport(std::make_shared<test::MemoryStream>(std::move(stream))).split();
  (void)run(io, receive_input_loop(ChannelCipher::create(key), reader, sink, std::chrono::hours(1)));
  check(held_after(sink.accepted()).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input in(std::span<const std::uint8_t>(data + 1, size - 1));
  switch (data[0] % 3) {
    case 0: relay_line(std::span<const std::uint8_t>(data + 1, size - 1)); break;
    case 1: sealed_frames(in); break;
    default: host_input(in); break;
  }
  return 0;
}
