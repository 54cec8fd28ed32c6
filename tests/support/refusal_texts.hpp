#pragma once
// The relay service's refusal statuses and the text each must give.

#include <utility>

namespace lm::test {

inline constexpr std::pair<unsigned, const char*> kRefusalTexts[] = {
    {401, "Chave do kestro Internet recusada."},
    {404, "Hospedeiro nao esta compartilhando pela Internet."},
    {409, "ID ocupado ou sessao em andamento; aguarde."},
    {429, "Muitas tentativas; aguarde um minuto."},
    {403, "Servidor Internet temporariamente indisponivel."},
    {200, "Servidor Internet temporariamente indisponivel."},
};

}  // namespace lm::test
