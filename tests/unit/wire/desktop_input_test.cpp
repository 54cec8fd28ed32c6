/*
 * Pins the JSON form of desktop input events: the exact text written, the forms accepted when
 * reading, the wording of each error and the limits on values. Events can be read from text or
 * from an already parsed JSON value, and the shared tables run through both entries to keep them
 * alike. Reading checks only structure and integer widths. Tighter limits belong to
 * check_input_bounds, a separate step on the finished event, so an event can be read successfully
 * and still fail there.
 */
#include "wire/desktop_input.hpp"

#include <gtest/gtest.h>

namespace lm {
namespace {

using E = DesktopInput;

TEST(DesktopInput, WritesExactText) {
  const std::pair<DesktopInput, std::string> cases[] = {
      {E::Move{32768, 100}, R"({"type":"move","x":32768,"y":100})"},
      {E::Button{0, true}, R"({"type":"button","button":0,"pressed":true})"},
      {E::Scroll{-120}, R"({"type":"scroll","delta":-120})"},
      {E::Key{65, false, false}, R"({"type":"key","code":65,"pressed":false,"extended":false})"},
      {E::Text{"abc"}, R"({"type":"text","text":"abc"})"},
      {E::Release{}, R"({"type":"release"})"},
      {E::Ping{}, R"({"type":"ping"})"},
      {E::Close{}, R"({"type":"close"})"},
      {E::Text{"a\"\\/\n\t\b\f\r\x01\x1f\x7f é😀"},
       "{\"type\":\"text\",\"text\":\"a\\\"\\\\/\\n\\t\\b\\f\\r\\u0001\\u001f\x7f é😀\"}"},
  };
  // Each text is also read back and compared with the event, so a case proves both directions.
  for (const auto& [event, text] : cases) {
    EXPECT_EQ(serialize_desktop_input(event), text);
    auto back = deserialize_desktop_input(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(*back, event) << text;
  }
}

// Both entries must read the same events and give the same texts, except
// that only the text reader adds positions.
class BothPaths : public ::testing::Test {
 protected:
  // The ordered JSON type keeps members as written, where the default one sorts them by key. The
  // parse call throws on malformed text, so syntax errors are tested through the text reader
  // alone.
  static Result<DesktopInput> from_value(const std::string& text) {
    return desktop_input_from_json(nlohmann::ordered_json::parse(text));
  }
};

TEST_F(BothPaths, AcceptedForms) {
  const std::pair<std::string, DesktopInput> cases[] = {
      {R"({"x":1,"y":2,"type":"move"})", E::Move{1, 2}},
      {R"({"type":"move","x":65535,"y":0})", E::Move{65535, 0}},
      {R"({"type":"ping","anything":[1,{"a":2}],"x":"y"})", E::Ping{}},
      {R"({"type":"release","x":1})", E::Release{}},
      {R"({"type":"button","button":3,"pressed":false})", E::Button{3, false}},
      {R"(["key",13,true,false])", E::Key{13, true, false}},
      {R"(["move",10,20])", E::Move{10, 20}},
      {R"(["close"])", E::Close{}},
      {R"({"type":"scroll","delta":-32768})", E::Scroll{-32768}},
      {R"({"type":"text","text":"\ud83d\ude00"})", E::Text{"😀"}},
  };
  for (const auto& [text, event] : cases) {
    auto a = deserialize_desktop_input(text);
    ASSERT_TRUE(a) << text << ": " << a.error().message();
    EXPECT_EQ(*a, event) << text;
    auto b = from_value(text);
    ASSERT_TRUE(b) << text << ": " << b.error().message();
    EXPECT_EQ(*b, event) << text;
  }
  // White space after the value is allowed, such as the newline that ends a line-based message.
  EXPECT_EQ(*deserialize_desktop_input("{\"type\":\"close\"}\n"), DesktopInput(E::Close{}));
}

TEST_F(BothPaths, VariantErrorsHaveNoPosition) {
  // An unknown field is reported before an absent one: {"type":"scroll","wheel":1} complains about
  // wheel, not about delta. Numbers with a fraction are refused for integers even when whole, and
  // are quoted without an exponent, so -2.5e2 appears as -250.0. Array lengths leave out the tag,
  // so ["move",1] has length 1. Too few and too many elements give different wordings.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":"move","x":1,"y":2,"z":3})", "unknown field `z`, expected `x` or `y`"},
      {R"({"type":"key","code":1,"pressed":true,"shift":1})",
       "unknown field `shift`, expected one of `code`, `pressed`, `extended`"},
      {R"({"type":"scroll","wheel":1})", "unknown field `wheel`, expected `delta`"},
      {R"({"type":"move","x":1})", "missing field `y`"},
      {R"({"type":"key","code":13,"pressed":true})", "missing field `extended`"},
      {R"({"type":"move","x":65536,"y":0})", "invalid value: integer `65536`, expected u16"},
      {R"({"type":"move","x":-1,"y":0})", "invalid value: integer `-1`, expected u16"},
      {R"({"type":"move","x":1.0,"y":0})", "invalid type: floating point `1.0`, expected u16"},
      {R"({"type":"move","x":1.5e-7,"y":0})", "invalid type: floating point `0.00000015`, expected u16"},
      {R"({"type":"move","x":-2.5e2,"y":0})", "invalid type: floating point `-250.0`, expected u16"},
      {R"({"type":"move","x":null,"y":0})", "invalid type: null, expected u16"},
      {R"({"type":"move","x":[1],"y":0})", "invalid type: sequence, expected u16"},
      {R"({"type":"button","button":256,"pressed":true})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"button","button":1,"pressed":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"scroll","delta":32768})", "invalid value: integer `32768`, expected i16"},
      {R"({"type":"scroll","delta":-32769})", "invalid value: integer `-32769`, expected i16"},
      {R"({"type":"text","text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"text","text":{}})", "invalid type: map, expected a string"},
      {R"(["move",1])", "invalid length 1, expected struct variant DesktopInput::Move with 2 elements"},
      {R"(["button"])", "invalid length 0, expected struct variant DesktopInput::Button with 2 elements"},
      {R"(["scroll"])", "invalid length 0, expected struct variant DesktopInput::Scroll with 1 element"},
      {R"(["key",1,true])", "invalid length 2, expected struct variant DesktopInput::Key with 3 elements"},
      {R"(["text"])", "invalid length 0, expected struct variant DesktopInput::Text with 1 element"},
      {R"(["move",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["ping",1])", "invalid length 1, expected 0 elements in sequence"},
  };
  for (const auto& [text, message] : cases) {
    auto a = deserialize_desktop_input(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error().message(), message) << text;
    auto b = from_value(text);
    ASSERT_FALSE(b) << text;
    EXPECT_EQ(b.error().message(), message) << text;
  }
  // Duplicates can only come from text: a parsed object has unique keys.
  auto dup = deserialize_desktop_input(R"({"type":"move","x":1,"x":2,"y":3})");
  ASSERT_FALSE(dup);
  // Even though this error comes from text it carries no position, just like the other errors
  // inside a known event.
  EXPECT_EQ(dup.error().message(), "duplicate field `x`");
}

TEST_F(BothPaths, TagAndSyntaxErrors) {
  struct Case {
    std::string text;
    std::string text_message;  // from text, with position
    std::string value_message;  // from a parsed value
  };
  const std::string tags = "one of `move`, `button`, `scroll`, `key`, `text`, `release`, `ping`, `close`";
  // Columns count from 1 and point at the last character read. In {"type":"Move" the closing quote
  // of the tag is character 14. A tag that never appears is noticed only at the end, so
  // {"x":1,"y":2} reports column 13, its closing brace.
  const Case cases[] = {
      {R"({"type":"Move","x":1,"y":2})", "unknown variant `Move`, expected " + tags + " at line 1 column 14",
       "unknown variant `Move`, expected " + tags},
      {R"({"x":1,"y":2})", "missing field `type` at line 1 column 13", "missing field `type`"},
      {R"([])", "missing field `type` at line 1 column 2", "missing field `type`"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9",
       "invalid type: integer `5`, expected variant identifier"},
      {R"("move")", "invalid type: string \"move\", expected internally tagged enum DesktopInput at line 1 column 6",
       "invalid type: string \"move\", expected internally tagged enum DesktopInput"},
      {R"(null)", "invalid type: null, expected internally tagged enum DesktopInput at line 1 column 4",
       "invalid type: null, expected internally tagged enum DesktopInput"},
  };
  for (const auto& c : cases) {
    auto a = deserialize_desktop_input(c.text);
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.error().message(), c.text_message) << c.text;
    auto b = from_value(c.text);
    ASSERT_FALSE(b) << c.text;
    EXPECT_EQ(b.error().message(), c.value_message) << c.text;
  }
  // A repeated tag is caught at the end of the second key, column 21, before its value is read.
  // Trailing characters are reported at the first one that is not white space, and a newline
  // starts again at column 1 of the next line.
  const std::pair<std::string, std::string> text_only[] = {
      {R"({"type":"ping","type":"ping"})", "duplicate field `type` at line 1 column 21"},
      {"{\"type\":\"close\"}x", "trailing characters at line 1 column 17"},
      {"{\"type\":\"close\"} \n{}", "trailing characters at line 2 column 1"},
      {R"({"type":"move","x":1)", "EOF while parsing an object at line 1 column 20"},
  };
  for (const auto& [text, message] : text_only) {
    auto a = deserialize_desktop_input(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error().message(), message) << text;
  }
}

TEST_F(BothPaths, PeerValuesAreQuotedAtMost64Characters) {
  const std::string long_name(100, 'z');
  // A name of 100 characters is cut to its first 64, followed by one ellipsis character, which
  // takes three bytes in UTF-8. This keeps a message short however long the received text is.
  const std::string cut = std::string(64, 'z') + "\xE2\x80\xA6";
  const std::string tags = "one of `move`, `button`, `scroll`, `key`, `text`, `release`, `ping`, `close`";
  // The three places where received text enters a message are the tag, a field name and a bare
  // string. Reading from a parsed value keeps positions out of the expected texts.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":")" + long_name + R"("})", "unknown variant `" + cut + "`, expected " + tags},
      {R"({"type":"move","x":1,")" + long_name + R"(":2})", "unknown field `" + cut + "`, expected `x` or `y`"},
      {"\"" + long_name + "\"", "invalid type: string \"" + cut + "\", expected internally tagged enum DesktopInput"},
  };
  for (const auto& [text, message] : cases) {
    auto r = from_value(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), message) << text;
  }
}

TEST(DesktopInput, NestedMembersOfUnitVariantsAreSkippedIteratively) {
  // Half a million nested arrays would exhaust the stack of a reader that calls itself for each
  // level. The member is ignored for a ping, but its brackets still have to be matched to find the
  // end of the object.
  std::string text = R"({"type":"ping","x":)" + std::string(500'000, '[') + std::string(500'000, ']') + "}";
  auto r = deserialize_desktop_input(text);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->is<E::Ping>());
}

TEST(DesktopInput, BoundsCheck) {
  // Pairs on both sides of each limit: buttons 0 to 2, scroll deltas from -1200 to 1200, key codes
  // 8 to 254 and texts of up to 256 characters. Button 3 and a scroll of -32768 are refused here,
  // although both can be read from JSON.
  const std::pair<DesktopInput, bool> cases[] = {
      {E::Move{65535, 0}, true},
      {E::Button{2, true}, true},
      {E::Button{3, true}, false},
      {E::Scroll{-1200}, true},
      {E::Scroll{1200}, true},
      {E::Scroll{-1201}, false},
      {E::Scroll{1201}, false},
      {E::Key{8, true, false}, true},
      {E::Key{254, true, false}, true},
      {E::Key{0, true, false}, false},
      {E::Key{7, true, false}, false},
      {E::Key{255, true, false}, false},
      {E::Text{""}, true},
      {E::Text{std::string(256, 'a')}, true},
      {E::Text{std::string(257, 'a')}, false},
      {E::Release{}, true},
      {E::Ping{}, true},
      {E::Close{}, true},
  };
  for (const auto& [event, passes] : cases) {
    auto r = check_input_bounds(event);
    EXPECT_EQ(r.ok(), passes) << serialize_desktop_input(event);
    if (!r) {
      // The error is the same whichever limit was broken. Its stored message is bare, and display
      // adds the prefix for malformed messages.
      EXPECT_EQ(r.error(), CoreError::malformed("entrada fora dos limites"));
      EXPECT_EQ(r.error().display(), "mensagem malformada: entrada fora dos limites");
    }
  }
  std::string two_byte, four_byte;
  // Both texts have 256 characters but take 512 and 1024 bytes in UTF-8. Both pass while a 257th
  // character fails, so the limit counts code points. Counting UTF-16 units would also refuse the
  // second text, at 512 units.
  for (int i = 0; i < 256; ++i) two_byte += "é", four_byte += "😀";
  EXPECT_TRUE(check_input_bounds(E::Text{two_byte}));
  EXPECT_TRUE(check_input_bounds(E::Text{four_byte}));
  EXPECT_FALSE(check_input_bounds(E::Text{four_byte + "😀"}));
}

}  // namespace
}  // namespace lm
