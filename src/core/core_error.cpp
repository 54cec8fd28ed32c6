/*
 * Renders a CoreError as text, either for display or for logs. Both forms look up their fixed part
 * in one table by the kind's numeric value, then add the detail.
 */
#include "core/core_error.hpp"

#include <array>

namespace lm {
namespace {

struct KindText {
  std::string_view name;
  std::string_view prefix;
};

// Rows must follow the order of CoreErrorKind; a kind without a row makes at() throw.
constexpr std::array<KindText, 7> kKinds{{
    {"Entropy", "falha de entropia do sistema: "},
    {"Identity", "identidade de dispositivo invalida: "},
    {"Pake", "falha no handshake autenticado: "},
    {"Crypto", "erro criptografico de sessao: "},
    {"InvalidState", "estado de sessao invalido: "},
    {"Malformed", "mensagem malformada: "},
    {"InvalidId", "identificador invalido: "},
}};

const KindText& text_of(CoreErrorKind kind) { return kKinds.at(static_cast<size_t>(kind)); }

}  // namespace

std::string_view kind_name(CoreErrorKind kind) { return text_of(kind).name; }

std::string CoreError::display() const {
  std::string out(text_of(kind_).prefix);
  out += detail_;
  return out;
}

std::string CoreError::debug() const {
  std::string out(text_of(kind_).name);
  out += "(\"";
  for (char c : detail_) {
    // Escaping keeps the closing quote unambiguous; control characters such as newlines pass
    // through unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

}  // namespace lm
