/*
 * Pins the exact texts of CoreError and Error. A CoreError has a display form with a prefix for
 * its kind and a debug form with the kind's name and quoted detail; a general Error carries a
 * message and an optional cause.
 */
#include "core/core_error.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

TEST(CoreError, DisplayAndDebugFormsPerKind) {
  struct Case {
    CoreError error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {CoreError::entropy("x"), "falha de entropia do sistema: x", "Entropy(\"x\")"},
      {CoreError::identity("x"), "identidade de dispositivo invalida: x", "Identity(\"x\")"},
      {CoreError::pake("x"), "falha no handshake autenticado: x", "Pake(\"x\")"},
      {CoreError::crypto("x"), "erro criptografico de sessao: x", "Crypto(\"x\")"},
      {CoreError::invalid_state("x"), "estado de sessao invalido: x", "InvalidState(\"x\")"},
      {CoreError::malformed("a \"b\""), "mensagem malformada: a \"b\"", "Malformed(\"a \\\"b\\\"\")"},
      {CoreError::invalid_id("x"), "identificador invalido: x", "InvalidId(\"x\")"},
  };
  // The malformed case contains quotes to show the difference: display leaves them alone, debug
  // escapes them.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(CoreError, RaisedToGeneralErrorKeepsWholeDisplayText) {
  Error e = CoreError::crypto("falha ao cifrar").to_error();
  EXPECT_EQ(e.message(), "erro criptografico de sessao: falha ao cifrar");
  // The specific kind is lost in the conversion, so the display text is what still tells the
  // origin.
  EXPECT_TRUE(e.is(ErrorKind::Other));
}

TEST(Error, DisplayIsOutermostMessageOnly) {
  Error e("falha ao conectar ao relay em 1.2.3.4:5", Error("Connection refused"));
  EXPECT_EQ(e.message(), "falha ao conectar ao relay em 1.2.3.4:5");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "Connection refused");
  // chain() joins the messages from the outermost inwards with a colon and a space.
  EXPECT_EQ(e.chain(), "falha ao conectar ao relay em 1.2.3.4:5: Connection refused");
}

}  // namespace
}  // namespace lm
