/*
 * Checks the JSON text that wraps a command's answer, with ok telling success from failure and
 * value holding the answer or the error text. Answers come either as JSON values or as shared
 * strings, and both forms must give the same bytes for the same text.
 */
#include "shell/envelope.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "wire/json_writer.hpp"

namespace lm::shell {
namespace {

using nlohmann::ordered_json;

TEST(ReplyEnvelope, CarriesTheAnswerOrTheBareErrorText) {
  struct Case {
    bool ok;
    // The ordered type keeps insertion order, so "version" stays ahead of "a" in the expected
    // text.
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
  // A lone 0xFF is never valid UTF-8; it comes out as U+FFFD, the bytes EF BF BD.
  std::string bad = "a\xff";
  EXPECT_EQ(reply_envelope(false, bad), "{\"ok\":false,\"value\":\"a\xEF\xBF\xBD\"}");
}

// A shared text is written around, not through a JSON tree: the page must
// still get the very bytes the JSON writer produces.
TEST(ReplyEnvelope, SharedTextIsWrittenAsTheJsonWriterWouldWriteIt) {
  const std::string data_url = "data:image/jpeg;base64," + std::string(3000, 'A') + "/+9z==";
  for (const std::string& text : {data_url, std::string(), std::string("say \"oi\""), std::string("C:\\dir"),
                                  std::string("line\nbreak\ttab\x01\x1f"), std::string("\x7f"),
                                  std::string("Código"), std::string("a\xff")}) {
    for (bool ok : {true, false}) {
      // The expected text is computed by the JSON writer and not spelled out, so the two paths
      // cannot drift apart on escapes, control characters or bad UTF-8.
      const auto old_text = compact_json(ordered_json{{"ok", ok}, {"value", text}});
      EXPECT_EQ(reply_envelope(ok, app::Answer(std::make_shared<const std::string>(text))), old_text) << text;
    }
  }
  // A null pointer gives JSON null, unlike the empty string above, which gives "".
  EXPECT_EQ(reply_envelope(true, app::Answer(std::shared_ptr<const std::string>())), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace lm::shell
