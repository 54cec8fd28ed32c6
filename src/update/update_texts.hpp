#pragma once
// Every text of this folder that the page shows, as update_message.

namespace lm::update {

inline constexpr const char* kUpToDate = "Atualizacoes automaticas: em dia.";
inline constexpr const char* kUpdatePostponed = "Nova versao disponivel; sera aplicada apos a sessao.";
inline constexpr const char* kDownloadingUpdate = "Baixando atualizacao assinada...";
inline constexpr const char* kApplyingUpdate = "Aplicando atualizacao automaticamente...";
inline constexpr const char* kUpdaterWaiting = "Atualizador aguardando o servidor; a sessao continua disponivel.";
inline constexpr const char* kResumeFailed = "Atualizado; nao foi possivel retomar o compartilhamento.";

}  // namespace lm::update
