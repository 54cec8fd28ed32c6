#include "shell/envelope.hpp"

#include <gtest/gtest.h>

namespace lm::shell {
namespace {

using nlohmann::ordered_json;

TEST(ReplyEnvelope, CarriesTheAnswerOrTheBareErrorText) {
  struct Case {
    bool ok;
    ordered_json value;
    std::string text;
  };
  for (const auto& [ok, value, text] : {
           Case{true, nullptr, R"({"ok":true,"value":null})"},
           Case{true, ordered_json{{"version", "0.4.0"}, {"a", 1}}, R"({"ok":true,"value":{"version":"0.4.0","a":1}})"},
           Case{false, "Command x not found", R"({"ok":false,"value":"Command x not found"})"},
           Case{false, "Código \"inválido\"", "{\"ok\":false,\"value\":\"Código \\\"inválido\\\"\"}"},
       }) {
    EXPECT_EQ(reply_envelope(ok, value), text);
  }
}

TEST(ReplyEnvelope, BadUtf8IsReplacedNotThrown) {
  std::string bad = "a\xff";
  EXPECT_EQ(reply_envelope(false, bad), "{\"ok\":false,\"value\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace lm::shell
