/*
 * Pins the JSON form of the handshake messages: the exact bytes written, the variants a reader
 * accepts, and the wording and position of refusals. Messages filled with dummy base64 are encoded
 * and decoded back, while handwritten payloads go straight into deserialize. Expected strings are
 * compared literally, so a change in key order, base64 padding or error text fails here.
 */
#include "wire/handshake_messages.hpp"

#include <gtest/gtest.h>

#include "wire/base64.hpp"

namespace lm {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
std::string b64(std::size_t n, std::uint8_t fill) { return encode_b64(std::vector<std::uint8_t>(n, fill)); }

AnnounceMessage announce() { return {std::string(kAnnounceTag), b64(32, 1), b64(64, 2)}; }

TEST(HandshakeMessages, PayloadSizesAndKeyOrder) {
  // Base64 carries no padding here, so 32 bytes take 43 characters and 64 bytes take 86. With the
  // 7-letter tag and 39 characters of keys and punctuation, the total is 43 + 86 + 7 + 39 = 175.
  EXPECT_EQ(announce().encode().size(), 175u);
  InitiateMessage init{std::string(kInitiateTag), b64(32, 1), b64(16, 3), 1700000000123, b64(32, 4), b64(32, 5),
                       b64(64, 6)};
  EXPECT_EQ(init.encode().size(), 349u);
  // The timestamp is written as a bare decimal number, so going from 13 digits to 1 shortens the
  // payload by 12, from 349 to 337.
  init.started_at_ms = 7;
  EXPECT_EQ(init.encode().size(), 337u);
  RespondMessage resp{std::string(kRespondTag), b64(32, 1), b64(32, 2), b64(32, 3), b64(64, 4)};
  EXPECT_EQ(resp.encode().size(), 283u);
  ConfirmMessage confirm{std::string(kConfirmTag), b64(64, 9)};
  EXPECT_EQ(confirm.encode().size(), 112u);
  // Keys come out in alphabetical order, not in the order of the initializer, and the slash and
  // plus of base64 stay unescaped.
  EXPECT_EQ(text(ConfirmMessage{"confirmar", "a/b+"}.encode()), R"({"mac":"a/b+","t":"confirmar"})");
  EXPECT_EQ(text(InitiateMessage{"iniciar", "P", "S", 12, "K", "E", "G"}.encode()),
            R"({"ecdh":"E","pake":"K","public_key":"P","session_id":"S","signature":"G","started_at_ms":12,"t":"iniciar"})");
}

TEST(HandshakeMessages, RoundTrip) {
  // The timestamp is the largest unsigned 64-bit value, 2^64 - 1. A detour through double would
  // round it and break the equality below.
  InitiateMessage init{"iniciar", b64(32, 1), b64(16, 3), 18446744073709551615u, b64(32, 4), b64(32, 5), b64(64, 6)};
  auto back = InitiateMessage::deserialize(init.encode());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, init);
  RespondMessage resp{"responder", "a", "b", "c", "d"};
  EXPECT_EQ(*RespondMessage::deserialize(resp.encode()), resp);
  EXPECT_EQ(*AnnounceMessage::deserialize(announce().encode()), announce());
}

TEST(HandshakeMessages, ReadsOtherAcceptedForms) {
  const AnnounceMessage expected{"anuncio", "K", "S"};
  const char* accepted[] = {
      R"({"t":"anuncio","public_key":"K","signature":"S"})",
      R"({"public_key":"K","extra":[1,{"a":[]}],"signature":"S","t":"anuncio"})",
      R"({"public_key":"K","extra":{"deep":{"x":null}},"signature":"S","t":"anuncio"})",
      "{\"public_key\":\"K\",\"signature\":\"S\",\"t\":\"anuncio\"}\r\n",
      R"(["anuncio","K","S"])",
      R"({"public_key":"\u004b","signature":"S","t":"anuncio"})",
  };
  for (const char* payload : accepted) {
    auto r = AnnounceMessage::deserialize(bytes(payload));
    ASSERT_TRUE(r) << payload << ": " << r.error().message();
    EXPECT_EQ(*r, expected) << payload;
  }
}

struct Refusal {
  std::string payload;
  std::string message;
};

TEST(HandshakeMessages, RefusalsCarryReaderTextAndPosition) {
  // Columns count bytes from 1 and mark where the reader gave up: in the first case the second t
  // key closes at byte 18. A newline starts the next line at column 0, which is where the raw line
  // break inside a string is reported. Key names are case-sensitive, so T is just an unknown
  // member and t is missing. Unknown values are still checked for syntax: in the last case, byte
  // 17 is a square bracket closing an object.
  const Refusal announce_cases[] = {
      {R"({"t":"anuncio","t":"anuncio","public_key":"K","signature":"S"})", "duplicate field `t` at line 1 column 18"},
      {R"({"t":"anuncio","public_key":"K"})", "missing field `signature` at line 1 column 32"},
      {R"({"public_key":"K","signature":"S","t":"anuncio"}{})", "trailing characters at line 1 column 49"},
      {R"({"public_key":5,"signature":"S","t":"anuncio"})", "invalid type: integer `5`, expected a string at line 1 column 15"},
      {R"(["anuncio","K"])", "invalid length 2, expected struct AnnounceMessage with 3 elements at line 1 column 15"},
      {R"(["anuncio","K","S","x"])", "trailing characters at line 1 column 20"},
      {R"("anuncio")", "invalid type: string \"anuncio\", expected struct AnnounceMessage at line 1 column 9"},
      {R"({"T":"anuncio","public_key":"K","signature":"S"})", "missing field `t` at line 1 column 48"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"t\":\"a\",\n\"x\":tru}", "expected ident at line 2 column 8"},
      {R"({"t":"a",})", "trailing comma at line 1 column 10"},
      {R"({"t":"a\ud800"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"t":"a\udc00"})", "invalid unicode code point at line 1 column 13"},
      {"{\"t\":\"a\xff\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"t\":\"a\xc0\xaf\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"t\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"x":[1,2,{"y":3]]})", "expected `,` or `}` at line 1 column 17"},
  };
  for (const auto& c : announce_cases) {
    auto r = AnnounceMessage::deserialize(bytes(c.payload));
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(r.error().message(), c.message) << c.payload;
  }
}

TEST(HandshakeMessages, InitiateFieldRules) {
  const std::string rest = R"("t":"iniciar","public_key":"K","ecdh":"E","signature":"G")";
  // Each extra part brings its own leading comma, because rest ends without one.
  auto with = [&](std::string extra) { return "{" + rest + extra + "}"; };
  EXPECT_TRUE(InitiateMessage::deserialize(bytes(with(R"(,"session_id":"S","pake":"P","started_at_ms":0)"))));
  // The timestamp must be written as a plain integer from 0 to 2^64 - 1. The reader treats -0 and
  // 1e3 as floating point although they are whole, and 2^64 itself falls back to a double, hence
  // the rounded digits in its message. When session_id and pake are both absent, session_id is the
  // one named.
  const Refusal cases[] = {
      {with(R"(,"session_id":"S","started_at_ms":0)"), "missing field `pake`"},
      {with(R"(,"started_at_ms":0)"), "missing field `session_id`"},
      {with(R"(,"session_id":"S","pake":"P","started_at_ms":-1)"), "invalid value: integer `-1`, expected u64"},
      {with(R"(,"session_id":"S","pake":"P","started_at_ms":1.5)"), "invalid type: floating point `1.5`, expected u64"},
      {with(R"(,"session_id":"S","pake":"P","started_at_ms":"0")"), "invalid type: string \"0\", expected u64"},
      {with(R"(,"session_id":"S","pake":"P","started_at_ms":-0)"), "invalid type: floating point `-0.0`, expected u64"},
      {with(R"(,"session_id":"S","pake":"P","started_at_ms":1e3)"), "invalid type: floating point `1000.0`, expected u64"},
      {with(R"(,"session_id":"S","pake":"P","started_at_ms":18446744073709551616)"),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {with(R"(,"session_id":"S","pake":"P","started_at_ms":1e999)"), "number out of range"},
      {with(R"(,"session_id":"S","pake":7,"started_at_ms":0)"), "invalid type: integer `7`, expected a string"},
      {R"(["iniciar","K","S"])", "invalid length 3, expected struct InitiateMessage with 7 elements"},
      {R"(["responder"])", "invalid length 1, expected struct RespondMessage with 5 elements"},
      {R"([])", "invalid length 0, expected struct ConfirmMessage with 2 elements"},
  };
  for (const auto& c : cases) {
    // The three message types give different result types, so a failed decode copies its error
    // into this common one. The payload text picks the type: responder, an empty array, or
    // otherwise an initiate message.
    Result<void> outcome;
    if (c.payload.find("responder") != std::string::npos) {
      auto r = RespondMessage::deserialize(bytes(c.payload));
      if (!r) outcome = r.error();
    } else if (c.payload == "[]") {
      auto r = ConfirmMessage::deserialize(bytes(c.payload));
      if (!r) outcome = r.error();
    } else {
      auto r = InitiateMessage::deserialize(bytes(c.payload));
      if (!r) outcome = r.error();
    }
    ASSERT_FALSE(outcome) << c.payload;
    // Expected messages here leave out the position, so only the prefix is compared and the
    // position is merely required to be present.
    EXPECT_EQ(outcome.error().message().substr(0, c.message.size()), c.message) << c.payload;
    EXPECT_NE(outcome.error().message().find(" at line 1 column "), std::string::npos) << c.payload;
  }
}

// A peer controls a 2 MiB frame: an unknown member nested a million levels
// deep must be skipped (or refused) without exhausting the stack.
TEST(HandshakeMessages, DeeplyNestedUnknownMemberIsSkipped) {
  // The brackets take 2,000,000 bytes and the text around them 32, which keeps the payload under
  // the 2,097,152 bytes asserted below.
  const std::size_t depth = 1'000'000;
  std::string payload = R"({"t":"confirmar","x":)";
  payload += std::string(depth, '[');
  payload += std::string(depth, ']');
  payload += R"(,"mac":"M"})";
  ASSERT_LE(payload.size(), 0x200000u);
  auto r = ConfirmMessage::deserialize(bytes(payload));
  ASSERT_TRUE(r) << r.error().message();
  // The mac member comes after the nested value, so reading it shows that skipping stopped at the
  // matching bracket.
  EXPECT_EQ(r->mac, "M");

  std::string unclosed = R"({"t":"confirmar","x":)" + std::string(depth, '[');
  auto bad = ConfirmMessage::deserialize(bytes(unclosed));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("EOF while parsing a list", 0), 0u) << bad.error().message();
}

}  // namespace
}  // namespace lm
