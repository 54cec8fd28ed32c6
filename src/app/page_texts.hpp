#pragma once
// Every fixed text of this folder that the page shows: command answers, share
// and session statuses, and the host card's address texts.

namespace lm::app {

// Any command, when a holder of the State lock failed inside it.
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// start_host and the host task.
inline constexpr const char* kConsentRequired = "Autorize o compartilhamento de tela e controle antes de iniciar.";
inline constexpr const char* kAlreadySharing = "Compartilhamento ja iniciado.";
inline constexpr const char* kSaveKeyFirst = "Salve a chave de ativacao do kestro Internet antes de compartilhar.";
inline constexpr const char* kInternetAddress = "Internet \xC2\xB7 servidor AWS";
inline constexpr const char* kUnknownLocalIp = "IP-DESTA-MAQUINA";
inline constexpr const char* kLanWaiting =
    "Aguardando controlador. Compartilhe o ID e o codigo apenas com quem voce autoriza.";
inline constexpr const char* kInternetWaiting =
    "Internet: aguardando controlador. Compartilhe somente ID e codigo com quem voce autoriza.";

// start_host and connect_remote while an update is being applied.
inline constexpr const char* kRefusedDuringUpdate = "Aplicando atualizacao; aguarde o reinicio automatico.";

// The input, connect and status commands and the controller task.
inline constexpr const char* kNoSession = "Nenhuma sessao aberta.";
inline constexpr const char* kNotConnected = "Sessao ainda nao conectada.";
inline constexpr const char* kInputBusy = "Entrada ocupada; solte e tente novamente.";
inline constexpr const char* kAddressHint = "Informe IP:porta, por exemplo 192.168.0.20:47799";
inline constexpr const char* kInternetKeyMissing = "Configure a chave de ativacao do kestro Internet.";
inline constexpr const char* kConnecting = "Conectando...";
inline constexpr const char* kSessionEnded = "Sessao encerrada.";
inline constexpr const char* kConnectionEndedPrefix = "Conexao encerrada: ";

// save_internet_key and the key loaded at start-up.
inline constexpr const char* kKeyRefused = "Informe a chave de ativacao do kestro Internet.";
inline constexpr const char* kKeyFileInvalid = "Chave Internet invalida";

}  // namespace lm::app
