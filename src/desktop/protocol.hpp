#pragma once
// The desktop protocol both ends speak after the handshake: which key seals
// which direction, the associated data of each channel, the hello that fixes
// the video mode, and the limits and timeouts of each side.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "capture/presets.hpp"

namespace lm {

inline constexpr std::string_view kInputAd = "lm-kestro/v1/input";
inline constexpr std::string_view kVideoAd = "lm-kestro/v1/video";

inline constexpr std::string_view kHelloFast = "lm-desktop/2/jpeg-fast";
inline constexpr std::string_view kHelloBalanced = "lm-desktop/2/jpeg";
inline constexpr std::string_view kHelloBitmap = "lm-desktop/1/start";

inline constexpr std::size_t kMaxInputPlaintext = 4096;
inline constexpr std::size_t kMaxSealedVideo = 0x200000;

inline constexpr const char* kIncompatibleDesktop = "versao de desktop incompativel; atualize o app nos dois PCs";
inline constexpr const char* kInputTooLarge = "entrada grande demais";
inline constexpr const char* kImageTooLarge = "imagem excede limite";
inline constexpr const char* kHostSharing =
    "TELA COMPARTILHADA \xE2\x80\x94 lumora ativo. Pare o compartilhamento para revogar o acesso.";
inline constexpr const char* kControllerAuthenticating = "Autenticando sessao cifrada...";
inline constexpr const char* kControllerConnected =
    "Conectado \xE2\x80\x94 clique na imagem para controlar. Confira a impressao digital com o hospedeiro.";

// The mode a hello asks for, compared byte for byte; nullopt for anything else.
std::optional<VideoMode> mode_from_hello(std::span<const std::uint8_t> hello);

enum class Quality { Fast, Balanced };

inline std::string_view hello_for(Quality q) { return q == Quality::Balanced ? kHelloBalanced : kHelloFast; }

// Every deadline of the two sides; tests shorten them.
struct DesktopTimeouts {
  std::chrono::steady_clock::duration host_handshake = std::chrono::seconds(120);
  std::chrono::steady_clock::duration host_hello = std::chrono::seconds(15);
  std::chrono::steady_clock::duration host_input_read = std::chrono::seconds(30);
  std::chrono::steady_clock::duration host_video_write = std::chrono::seconds(10);
  std::chrono::steady_clock::duration controller_connect = std::chrono::seconds(10);
  std::chrono::steady_clock::duration controller_handshake = std::chrono::seconds(45);
  std::chrono::steady_clock::duration controller_video_read = std::chrono::seconds(15);
  std::chrono::steady_clock::duration controller_input_write = std::chrono::seconds(10);
  std::chrono::steady_clock::duration keep_alive = std::chrono::seconds(5);
  // After sending Close: how long the relay may take to let go of the stream.
  std::chrono::steady_clock::duration close_drain = std::chrono::seconds(1);
  // After the host's video write fails: how long a Close already received may take to be read.
  std::chrono::steady_clock::duration close_grace = std::chrono::milliseconds(250);
};

}  // namespace lm
