#pragma once
// The texts the status, input and connect commands and the controller task
// answer or publish.

namespace lm::app {

inline constexpr const char* kNoSession = "Nenhuma sessao aberta.";
inline constexpr const char* kNotConnected = "Sessao ainda nao conectada.";
inline constexpr const char* kInputBusy = "Entrada ocupada; solte e tente novamente.";
inline constexpr const char* kAddressHint = "Informe IP:porta, por exemplo 192.168.0.20:47799";
inline constexpr const char* kApplyingUpdate = "Aplicando atualizacao; aguarde o reinicio automatico.";
inline constexpr const char* kInternetKeyMissing = "Configure a chave de ativacao do kestro Internet.";
inline constexpr const char* kConnecting = "Conectando...";
inline constexpr const char* kSessionEnded = "Sessao encerrada.";
inline constexpr const char* kConnectionEndedPrefix = "Conexao encerrada: ";

}  // namespace lm::app
