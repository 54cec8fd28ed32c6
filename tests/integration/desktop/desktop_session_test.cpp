/*
 * Drives whole desktop sessions over a relay and checks what comes out at the ends: the frames and
 * statuses published, the input records in the fake sink and each session's final result. Some
 * tests join a real host to a real controller; others set one of them against a scripted peer that
 * sends wrong, late or no data. A session normally ends when the controller's input queue is
 * closed, which sends Close and lets both sides succeed. Most of the failure tests therefore check
 * the exact error, and that input held on the host is released.
 */
#include <sodium.h>

#include "capture/frame_capture.hpp"
#include "desktop_fixture.hpp"
#include "support/relay_service.hpp"

namespace lm::test {
namespace {

using platform::KeyboardRecord;
using platform::MouseRecord;

// Zero by zero stands for a picture that could not be read.
struct JpegSize {
  int width = 0, height = 0;
};

// Width and height from the baseline frame header of a data URL's JPEG.
JpegSize jpeg_size_of(const std::string& data_url) {
  auto comma = data_url.find(',');
  std::string b64 = data_url.substr(comma + 1);
  // Base64 decodes to about three quarters of its length, so this is always room enough.
  std::vector<std::uint8_t> bin(b64.size());
  std::size_t len = 0;
  // With no end pointer given, libsodium fails unless the whole text was decoded, so trailing
  // rubbish is refused as well.
  if (sodium_base642bin(bin.data(), bin.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  // Starts after the two-byte start marker and looks for FF C0; the bound keeps the last byte
  // read, `i + 8`, inside the decoded data.
  for (std::size_t i = 2; i + 8 < len; ++i) {
    if (bin[i] == 0xFF && bin[i + 1] == 0xC0) {
      // After the marker come two length bytes and one of precision, then height and width, high
      // byte first: 03 20 is 3 * 256 + 32 = 800.
      return {bin[i + 7] << 8 | bin[i + 8], bin[i + 5] << 8 | bin[i + 6]};
    }
  }
  return {};
}

struct QualityCase {
  Quality quality;
  JpegSize size;
};

class HelloPerQuality : public DesktopSessionTest, public testing::WithParamInterface<QualityCase> {};

TEST_P(HelloPerQuality, FramesArriveInTheSlotAndCloseEndsBothWithSuccess) {
  auto host = start_host(host_args());
  auto controller = start_controller(GetParam().quality);
  // A frame in the slot also means that the handshake and the hello are behind both sides, so the
  // statuses read below are settled.
  ASSERT_TRUE(eventually([&] { return frames_rx->get() != nullptr; }));
  // Copies the text, since the next frame may replace the one in the slot.
  auto url = *frames_rx->get();
  // "/9j/" is the base64 of FF D8 FF, the bytes a JPEG begins with.
  EXPECT_TRUE(url.starts_with("data:image/jpeg;base64,/9j/"));
  auto size = jpeg_size_of(url);
  EXPECT_EQ(size.width, GetParam().size.width);
  EXPECT_EQ(size.height, GetParam().size.height);

  auto host_status = host_status_rx->get();
  auto ctrl_status = ctrl_status_rx->get();
  EXPECT_EQ(host_status.message, kHostSharing);
  EXPECT_TRUE(host_status.connected);
  EXPECT_EQ(ctrl_status.message, kControllerConnected);
  EXPECT_EQ(ctrl_status.fingerprint.size(), 29u);
  EXPECT_EQ(host_status.fingerprint.size(), 29u);

  input_tx.reset();  // closing the queue makes the controller send Close
  ASSERT_TRUE(eventually([&] { return host_result->get() && ctrl_result->get(); }));
  EXPECT_TRUE(host_result->get()->ok()) << host_result->get()->error().message();
  EXPECT_TRUE(ctrl_result->get()->ok()) << ctrl_result->get()->error().message();
}

// The fake screen is 1920 x 1080, so these are reductions by 2.4 and by 2 that keep its shape.
INSTANTIATE_TEST_SUITE_P(Qualities, HelloPerQuality,
                         testing::Values(QualityCase{Quality::Fast, {800, 450}},
                                         QualityCase{Quality::Balanced, {960, 540}}));

// A static screen's frames reuse the picture already encoded; each must still
// be exactly a fresh encode, and a change must go out with the next grab.
TEST_F(DesktopSessionTest, StaticFramesCarryTheEncodedPictureAndAChangeGoesOutAtTheNextTick) {
  std::vector<std::uint32_t> changed(1920 * 1080, 0x336699);
  // Repaints the top 100 rows, enough to give a different file.
  for (std::size_t i = 0; i < 1920 * 100; ++i) changed[i] = 0xF0F0F0;
  // Encodes through the same capture path and mode as a Fast session, but from a screen of its
  // own, so that the shared screen's grab count stays that of the host.
  auto encoded = [](const std::vector<std::uint32_t>& picture) {
    platform::FakeScreen s;
    s.set_picture(1920, 1080, picture);
    return capture_frame(s, VideoMode::FastJpeg).value();
  };
  const auto still_jpeg = encoded(std::vector<std::uint32_t>(1920 * 1080, 0x336699));
  const auto changed_jpeg = encoded(changed);
  // If the two files were equal, the comparisons below would prove nothing.
  ASSERT_NE(still_jpeg, changed_jpeg);

  auto host = start_host(host_args());
  // A scripted controller sees each frame as raw bytes; the real one's slot holds just the latest.
  auto peer = scripted_peer(RelayRole::controller);
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  // Reads and opens one frame. A timeout, a closed stream or a failed decryption gives an empty
  // vector, which equals neither expected file, so the comparison fails instead of the test
  // hanging.
  auto next_picture = [&]() -> std::vector<std::uint8_t> {
    return block_on(rt.executor(), [](ScriptedPeer& p) -> awaitable<std::vector<std::uint8_t>> {
      auto frame = co_await with_deadline(5s, read_frame(p.transport));
      if (!frame) co_return std::vector<std::uint8_t>{};
      auto picture = p.ciphers.video.open(as_bytes(kVideoAd), *frame);
      if (!picture) co_return std::vector<std::uint8_t>{};
      co_return std::vector<std::uint8_t>(picture->begin(), picture->end());
    }(*peer));
  };
  // Fast, to match the mode that the expected files were encoded in.
  ASSERT_TRUE(block_on(rt.executor(), peer->send_input(kHelloFast)).ok());

  constexpr int kStatic = 6;
  for (int i = 0; i < kStatic; ++i) ASSERT_EQ(next_picture(), still_jpeg) << "static frame " << i;
  screen->set_picture(1920, 1080, changed);
  // Frame n comes from grab n; grabs made before the change may show either picture.
  const int grabs_at_change = screen->grab_count();
  // With six frames read and a count of 8, frames 7 and 8 may show either picture and frame 9 must
  // show the new one. With a count of 6 the loop does not run.
  for (int frame = kStatic + 1; frame <= grabs_at_change; ++frame) {
    auto picture = next_picture();
    EXPECT_TRUE(picture == still_jpeg || picture == changed_jpeg) << "frame " << frame;
  }
  EXPECT_EQ(next_picture(), changed_jpeg) << "the first grab after the change";
  // This one comes from reusing the new picture, where the frame before it had to be encoded.
  EXPECT_EQ(next_picture(), changed_jpeg) << "static again";
}

TEST_F(DesktopSessionTest, InputIsAppliedInOrderAndCloseReleasesWhatIsHeld) {
  auto host = start_host(host_args());
  auto controller = start_controller(Quality::Fast);
  // Input follows only once the controller reports itself connected.
  ASSERT_TRUE(eventually([&] { return ctrl_status_rx->get().connected; }));
  input_tx->try_send(DesktopInput::Move{100, 200});
  input_tx->try_send(DesktopInput::Key{0x41, true, false});
  input_tx->try_send(DesktopInput::Button{0, true});
  // The three events already queued still go out, in order, before the Close.
  input_tx.reset();
  ASSERT_TRUE(eventually([&] { return host_result->get() && ctrl_result->get(); }));
  ASSERT_TRUE(host_result->get()->ok()) << host_result->get()->error().message();
  ASSERT_TRUE(ctrl_result->get()->ok());

  // The last two records answer no event of the controller: the host adds them on Close, the key
  // first and then the button.
  const std::vector<platform::InputRecord> expected = {
      MouseRecord{100, 200, 0, platform::kMouseMove | platform::kMouseAbsolute},
      KeyboardRecord{0x41, 0, 0},
      MouseRecord{0, 0, 0, platform::kMouseLeftDown},
      KeyboardRecord{0x41, 0, platform::kKeyUp},
      MouseRecord{0, 0, 0, platform::kMouseLeftUp},
  };
  EXPECT_EQ(sink->accepted(), expected);
}

TEST_F(DesktopSessionTest, InternetRelayCarriesTheSessionAndTheFinalClose) {
  const std::string key(40, 'k');
  RelayService service(rt.executor(), key);
  // Both sides read the relay address when they start, so the override, the key and the settings
  // come before either of them.
  relay_override = service.url();
  relay_key.emplace(key);
  internet = service.config();
  auto host = start_host(host_args());
  // The service refuses a controller whose host is not there yet.
  ASSERT_TRUE(service.wait_connected("host", relay_session_label(device.value())));
  auto controller = start_controller(Quality::Balanced);
  ASSERT_TRUE(eventually([&] { return frames_rx->get() != nullptr; }))
      << "host: " << (host_result->get() ? host_result->get()->error().message() : "running")
      << ", controller: " << (ctrl_result->get() ? ctrl_result->get()->error().message() : "running");
  EXPECT_TRUE(frames_rx->get()->starts_with("data:image/jpeg;base64,"));
  input_tx->try_send(DesktopInput::Key{0x41, true, false});
  input_tx.reset();
  // The host only succeeds if Close made it through the bridge before the
  // controller dropped its stream.
  ASSERT_TRUE(eventually([&] { return host_result->get() && ctrl_result->get(); }));
  EXPECT_TRUE(ctrl_result->get()->ok()) << ctrl_result->get()->error().message();
  EXPECT_TRUE(host_result->get()->ok()) << host_result->get()->error().message();
  const std::vector<platform::InputRecord> expected = {KeyboardRecord{0x41, 0, 0},
                                                        KeyboardRecord{0x41, 0, platform::kKeyUp}};
  EXPECT_EQ(sink->accepted(), expected);
  // Whichever side opened the connection, the header it sent must carry the key.
  for (const auto& header : service.authorizations()) EXPECT_EQ(header, "Bearer " + key);
  // The service is a local and is destroyed before the fixture's members, so both tasks are
  // brought to an end while it still exists.
  host.cancel();
  controller.cancel();
  host.wait_finished(5s);
  controller.wait_finished(5s);
}

TEST_F(DesktopSessionTest, WrongHelloIsRefusedAndNeverShared) {
  auto host = start_host(host_args());
  auto peer = scripted_peer(RelayRole::controller);
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  // Sealed with the right keys, so it passes decryption and is refused for its text alone.
  ASSERT_TRUE(block_on(rt.executor(), peer->send_input("lm-desktop/2/JPEG")).ok());
  // The host has to hang up by itself, with nothing more sent from this side.
  EXPECT_TRUE(block_on(rt.executor(), peer->stream_ends(10s)));
  ASSERT_TRUE(eventually([&] { return host_result->get().has_value(); }));
  EXPECT_EQ(host_result->get()->error().message(), kIncompatibleDesktop);
  // Being refused before the hello is accepted, the host must not have announced that it shares.
  EXPECT_NE(host_status_rx->get().message, kHostSharing);
}

// What a scripted controller sends after a valid hello, and how the host ends.
struct HostInputCase {
  const char* name;
  // Run to its end on the runtime while the test thread waits, so holding the peer by reference is
  // enough.
  std::function<awaitable<void>(ScriptedPeer&)> script;
  std::string host_error;  // empty: success
};

// Without this GoogleTest would print the case as raw bytes.
void PrintTo(const HostInputCase& c, std::ostream* os) { *os << c.name; }

class HostInput : public DesktopSessionTest, public testing::WithParamInterface<HostInputCase> {};

// JSON allows blanks after the value, so the message grows to an exact size and stays a valid
// ping. `total` must be at least the 15 characters of the ping itself, or the resize would cut it:
// 4096 adds 4081 blanks.
std::string padded_ping(std::size_t total) {
  std::string s = R"({"type":"ping"})";
  s.resize(total, ' ');
  return s;
}

TEST_P(HostInput, EndsAsTheProtocolSays) {
  // Set before the host starts, which copies it. It is short so that the silent case ends soon;
  // the other scripts send without pausing.
  timeouts.host_input_read = 500ms;
  auto host = start_host(host_args());
  auto peer = scripted_peer(RelayRole::controller);
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  block_on(rt.executor(), [](ScriptedPeer& p, const HostInputCase& c) -> awaitable<void> {
    (void)co_await p.send_input(kHelloFast);
    // The peer outlives this call and keeps the stream open, so a script that stops sending leaves
    // the host waiting for its deadline, not reading an end of stream.
    co_await c.script(p);
  }(*peer, GetParam()));
  ASSERT_TRUE(eventually([&] { return host_result->get().has_value(); }));
  auto result = *host_result->get();
  if (!GetParam().host_error.empty()) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), GetParam().host_error);
  } else {
    EXPECT_TRUE(result.ok()) << result.error().message();
  }
  // Whatever happened, nothing stays held on the host.
  const auto records = sink->accepted();
  // Cases that never press the key compare 0 with 0; the two that do must show one release for one
  // press.
  const auto downs = std::count(records.begin(), records.end(), platform::InputRecord{KeyboardRecord{0x41, 0, 0}});
  const auto ups =
      std::count(records.begin(), records.end(), platform::InputRecord{KeyboardRecord{0x41, 0, platform::kKeyUp}});
  EXPECT_EQ(downs, ups);
}

awaitable<void> key_a_down(ScriptedPeer& p) {
  // Kept in a local because `send_input` only views the text while it is awaited.
  const auto json = serialize_desktop_input(DesktopInput::Key{0x41, true, false});
  (void)co_await p.send_input(json);
}

// The pair of 4096 and 4097 bytes pins the limit from both sides. The last case takes its expected
// text from the parser itself, so it checks that the session passes that error on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostInput,
    testing::Values(
        HostInputCase{"ReplayedCounter",
                      [](ScriptedPeer& p) -> awaitable<void> {
                        // The hello went out with counter 0, so the ping repeats it. The frame is
                        // sealed correctly and is refused only because its counter does not move
                        // past the last one accepted.
                        p.ciphers.input.set_send_counter_for_test(0);
                        (void)co_await p.send_input(R"({"type":"ping"})");
                      },
                      "erro criptografico de sessao: quadro rejeitado: contador 0 nao avanca alem de 0"},
        HostInputCase{"InputOfExactly4096Bytes",
                      [](ScriptedPeer& p) -> awaitable<void> {
                        (void)co_await p.send_input(padded_ping(4096));
                        (void)co_await p.send_input(R"({"type":"close"})");
                      },
                      ""},
        HostInputCase{"InputOf4097Bytes",
                      [](ScriptedPeer& p) -> awaitable<void> { (void)co_await p.send_input(padded_ping(4097)); },
                      "entrada grande demais"},
        HostInputCase{"ButtonThreeReleasesHeldKeys",
                      [](ScriptedPeer& p) -> awaitable<void> {
                        // Gives the host something to hold, so that the refusal that follows has a
                        // key to release.
                        co_await key_a_down(p);
                        // Serializing does not check the button's range, so the bad event reaches
                        // the host and is refused there.
                        const auto json = serialize_desktop_input(DesktopInput::Button{3, true});
                        (void)co_await p.send_input(json);
                      },
                      "mensagem malformada: entrada fora dos limites"},
        HostInputCase{"SilenceHitsTheInputDeadline", [](ScriptedPeer& p) -> awaitable<void> { co_await key_a_down(p); },
                      "deadline has elapsed"},
        HostInputCase{"NotAnEvent",
                      [](ScriptedPeer& p) -> awaitable<void> { (void)co_await p.send_input(R"({"type":"jump"})"); },
                      deserialize_desktop_input(R"({"type":"jump"})").error().message()}),
    [](const testing::TestParamInfo<HostInputCase>& info) { return std::string(info.param.name); });

TEST_F(DesktopSessionTest, NoHelloHitsTheHelloDeadline) {
  timeouts.host_hello = 300ms;
  auto host = start_host(host_args());
  // Finishes the handshake and then stays connected without a word; a peer that hung up would give
  // a different error.
  auto peer = scripted_peer(RelayRole::controller);
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(eventually([&] { return host_result->get().has_value(); }));
  EXPECT_EQ(host_result->get()->error().message(), "deadline has elapsed");
}

// What a scripted host does after reading the hello, and how the controller ends.
struct ControllerCase {
  const char* name;
  // Runs after the test has read the controller's hello, so the script's first write is the first
  // thing the controller reads.
  std::function<awaitable<void>(ScriptedPeer&)> script;
  const char* controller_error;
};

void PrintTo(const ControllerCase& c, std::ostream* os) { *os << c.name; }

class ControllerVideo : public DesktopSessionTest, public testing::WithParamInterface<ControllerCase> {};

TEST_P(ControllerVideo, EndsAsTheProtocolSays) {
  // Short, for the case where no frame comes; like the host's limit it must be set before the
  // session starts.
  timeouts.controller_video_read = 500ms;
  // Started first because the scripted host's handshake below blocks until somebody answers it.
  auto controller = start_controller(Quality::Balanced);
  auto peer = scripted_peer(RelayRole::host);
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  auto hello = block_on(rt.executor(), [](ScriptedPeer& p) -> awaitable<std::string> {
    auto frame = co_await read_frame(p.transport);
    // Opened with the input cipher, the same direction that later events take.
    auto text = p.ciphers.input.open(as_bytes(kInputAd), *frame);
    co_return std::string(text->begin(), text->end());
  }(*peer));
  // The hello is what carries the chosen quality to the host.
  EXPECT_EQ(hello, kHelloBalanced);
  block_on(rt.executor(), GetParam().script(*peer));
  ASSERT_TRUE(eventually([&] { return ctrl_result->get().has_value(); }));
  ASSERT_FALSE(ctrl_result->get()->ok());
  EXPECT_EQ(ctrl_result->get()->error().message(), GetParam().controller_error);
}

// The scripts fail at successive layers: the frame's length, the content of a frame that decrypts,
// and no frame at all. The last one still needs its `co_return`, since without it the lambda would
// not be a coroutine.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerVideo,
    testing::Values(
        ControllerCase{"OversizeFrame",
                       [](ScriptedPeer& p) -> awaitable<void> {
                         // The length is sent low byte first and without a body, so the controller
                         // has to refuse on the length alone, before waiting for over two million
                         // bytes.
                         const std::uint8_t header[4] = {0x01, 0x00, 0x20, 0x00};  // 0x200001
                         (void)co_await write_all(p.transport, asio::buffer(header));
                       },
                       "quadro do par excede o limite"},
        ControllerCase{"NotAnImage",
                       [](ScriptedPeer& p) -> awaitable<void> {
                         // Properly sealed, so decryption succeeds and only the check of the image
                         // format can object.
                         const std::uint8_t junk[] = {1, 2, 3, 4, 5};
                         (void)co_await p.send_video(junk);
                       },
                       "mensagem malformada: formato de imagem de desktop invalido"},
        ControllerCase{"NoFramesHitTheVideoDeadline", [](ScriptedPeer&) -> awaitable<void> { co_return; },
                       "deadline has elapsed"}),
    [](const testing::TestParamInfo<ControllerCase>& info) { return std::string(info.param.name); });

TEST_F(DesktopSessionTest, ControllerRefusesAnOutOfBoundsEvent) {
  auto host = start_host(host_args());
  auto controller = start_controller(Quality::Fast);
  ASSERT_TRUE(eventually([&] { return ctrl_status_rx->get().connected; }));
  // The same event that a scripted controller gets past its own side in the host cases; here the
  // real controller stops it before sending.
  input_tx->try_send(DesktopInput::Button{3, true});
  ASSERT_TRUE(eventually([&] { return ctrl_result->get().has_value(); }));
  EXPECT_EQ(ctrl_result->get()->error().message(), "mensagem malformada: entrada fora dos limites");
  // The host sees the stream end.
  ASSERT_TRUE(eventually([&] { return host_result->get().has_value(); }));
  // The controller left without a Close, which the host reports as a failure and not as a normal
  // end.
  EXPECT_FALSE(host_result->get()->ok());
}

// The parameter says who is cancelled: true for the host, false for the controller.
class Cancelling : public DesktopSessionTest, public testing::WithParamInterface<bool> {};

TEST_P(Cancelling, EitherSideReleasesHeldInputAndClosesTheStream) {
  const bool cancel_host = GetParam();
  auto host = start_host(host_args());
  auto controller = start_controller(Quality::Fast);
  ASSERT_TRUE(eventually([&] { return ctrl_status_rx->get().connected; }));
  input_tx->try_send(DesktopInput::Key{0x41, true, false});
  const platform::InputRecord down = KeyboardRecord{0x41, 0, 0};
  const platform::InputRecord up = KeyboardRecord{0x41, 0, platform::kKeyUp};
  // The press must have reached the sink before anyone is cancelled, or there might be nothing to
  // release.
  ASSERT_TRUE(eventually([&] { return sink->accepted() == std::vector{down}; }));
  if (cancel_host) {
    host.cancel();
    // Only the other side's result is awaited, as a cancelled session hands none back. That side
    // sees the stream break without a Close and so must fail.
    ASSERT_TRUE(eventually([&] { return ctrl_result->get().has_value(); }));
    EXPECT_FALSE(ctrl_result->get()->ok());
  } else {
    controller.cancel();
    ASSERT_TRUE(eventually([&] { return host_result->get().has_value(); }));
    EXPECT_FALSE(host_result->get()->ok());
  }
  // Compares the whole list, so a missing release and a doubled one both fail. It polls because
  // the release may come a little after the other side's result.
  EXPECT_TRUE(eventually([&] { return sink->accepted() == std::vector{down, up}; }));
  // One of the two was not cancelled above, and the waits below need both tasks to be ending.
  host.cancel();
  controller.cancel();
  EXPECT_TRUE(host.wait_finished(5s));
  EXPECT_TRUE(controller.wait_finished(5s));
}

INSTANTIATE_TEST_SUITE_P(Sides, Cancelling, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Host" : "Controller"; });

// A session cancelled while it waits on a read hands nothing back to its task
// and publishes nothing more: the task ends at the read.
class CancelledMidRead : public DesktopSessionTest, public testing::WithParamInterface<bool> {};

TEST_P(CancelledMidRead, HandsNothingBackAndPublishesNothing) {
  const bool host_side = GetParam();
  // A keep-alive during the test would put the controller in a write when the cancel comes, not in
  // the read meant here.
  timeouts.keep_alive = std::chrono::hours(1);  // the controller writes nothing on its own
  auto session = host_side ? start_host(host_args()) : start_controller(Quality::Balanced);
  // Takes the role opposite to the session under test, which is the only real one here.
  auto peer = scripted_peer(host_side ? RelayRole::controller : RelayRole::host);
  ASSERT_TRUE(peer.ok()) << peer.error().message();
  if (host_side) {
    // After the hello the host shares, then reads input that never comes.
    ASSERT_TRUE(block_on(rt.executor(), peer->send_input(kHelloBalanced)).ok());
    ASSERT_TRUE(eventually([&] { return host_status_rx->get().connected; }));
  } else {
    // After its hello the controller reads video that never comes.
    ASSERT_TRUE(block_on(rt.executor(), read_frame(peer->transport)).ok());
  }
  // Gives the session time to finish what it publishes on the way and to settle in its read before
  // the versions are taken.
  std::this_thread::sleep_for(50ms);
  auto& status = host_side ? *host_status_rx : *ctrl_status_rx;
  // Versions are compared, not values, because the claim is that nothing is published, whatever
  // the content.
  const auto status_version = status.version();
  const auto frames_version = frames_rx->version();

  session.cancel();
  ASSERT_TRUE(session.wait_finished(5s));
  // Leaves time for a late publication to show; checking at once could miss it.
  std::this_thread::sleep_for(50ms);
  auto& result = host_side ? host_result : ctrl_result;
  // The message is only built if the check fails, which is when there is a result to take it from.
  EXPECT_FALSE(result->get().has_value()) << result->get()->error().message();
  EXPECT_EQ(status.version(), status_version);
  EXPECT_EQ(frames_rx->version(), frames_version);
}

INSTANTIATE_TEST_SUITE_P(Sides, CancelledMidRead, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Host" : "Controller"; });

}  // namespace
}  // namespace lm::test
