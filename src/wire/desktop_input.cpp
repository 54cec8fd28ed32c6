/*
 * Converts input events between JSON and DesktopInput and tests their ranges. Reading takes two
 * passes because the tag may follow the members it governs: read_tagged finds the tag and holds
 * the other values, then build replays them under that variant's rules. Text and DOM input share
 * this path and differ in their source. Reading limits integers by width alone; callers apply
 * check_input_bounds separately. A tag's index ties together kTags, the cases in build and the
 * alternatives of the variant, so all three must keep the same order.
 */
#include "wire/desktop_input.hpp"

#include <array>
#include <optional>

#include "wire/json_decode.hpp"
#include "wire/json_writer.hpp"

namespace lm {
namespace {

using json::ReadResult;
using Ordered = nlohmann::ordered_json;

// Variant order; the unknown-variant text lists them in this order.
constexpr std::string_view kTags[] = {"move", "button", "scroll", "key", "text", "release", "ping", "close"};
constexpr std::string_view kTagKey = "type";
constexpr std::string_view kExpecting = "internally tagged enum DesktopInput";

// A name's position in these lists is the index that the callbacks in build receive: for
// kKeyFields, 0 is code, 1 pressed and 2 extended. Reordering a list without its callback would
// store values in the wrong members.
constexpr std::string_view kMoveFields[] = {"x", "y"};
constexpr std::string_view kButtonFields[] = {"button", "pressed"};
constexpr std::string_view kScrollFields[] = {"delta"};
constexpr std::string_view kKeyFields[] = {"code", "pressed", "extended"};
constexpr std::string_view kTextFields[] = {"text"};

const json::RecordShape kMoveShape{"struct variant DesktopInput::Move", kMoveFields,
                                   "struct variant DesktopInput::Move with 2 elements", 2, true};
const json::RecordShape kButtonShape{"struct variant DesktopInput::Button", kButtonFields,
                                     "struct variant DesktopInput::Button with 2 elements", 2, true};
const json::RecordShape kScrollShape{"struct variant DesktopInput::Scroll", kScrollFields,
                                     "struct variant DesktopInput::Scroll with 1 element", 1, true};
const json::RecordShape kKeyShape{"struct variant DesktopInput::Key", kKeyFields,
                                  "struct variant DesktopInput::Key with 3 elements", 3, true};
const json::RecordShape kTextShape{"struct variant DesktopInput::Text", kTextFields,
                                   "struct variant DesktopInput::Text with 1 element", 1, true};
// Unit variants ignore every other member and take no array values.
const json::RecordShape kUnitShape{"unit variant", {}, "unit variant", 0, false};

// The event read far enough to know its variant; its other members are held
// until the variant's own rules can judge them.
struct Tagged {
  // Index into kTags.
  std::size_t tag = 0;
  json::Buffered content;
};

ReadResult<std::size_t> read_tag(json::Source& src) {
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  if (t->kind != json::Token::Kind::String) {
    return unexpected(src.at_value({json::invalid_type(json::describe(*t), "variant identifier")}));
  }
  for (std::size_t i = 0; i < std::size(kTags); ++i) {
    // The match is exact: "scroll" gives 2, while "Scroll" is an unknown variant.
    if (kTags[i] == t->string) return i;
  }
  return unexpected(src.at_value({json::unknown_variant(t->string, kTags)}));
}

// A member's value; containers keep only their kind (no field takes one).
ReadResult<json::Token> held_value(json::Source& src) {
  auto t = src.value();
  if (t && t->is_container()) {
    // The source has to move past the container before the next member can be read. The kept token
    // still lets the variant's rules report a wrong type.
    if (auto r = src.skip(); !r) return unexpected(std::move(r).error());
  }
  return t;
}

// Accepts an object with the tag anywhere or an array with the tag first. Both
// {"x":5,"type":"move","y":7} and ["move",5,7] give tag 0 with 5 and 7 held; the object form keeps
// the names as well.
ReadResult<Tagged> read_tagged(json::Source& src) {
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  if (!t->is_container()) return unexpected(src.at_value({json::invalid_type(json::describe(*t), kExpecting)}));
  src.open();
  Tagged out;
  out.content.object = t->kind == json::Token::Kind::Object;
  std::optional<std::size_t> tag;
  if (out.content.object) {
    while (true) {
      auto key = src.next_key();
      if (!key) return unexpected(std::move(key).error());
      if (!*key) break;
      const bool is_tag = **key == kTagKey;
      // Tested before the second value is read, so a repeated tag is reported as a duplicate
      // whatever its value is.
      if (is_tag && tag) return unexpected(src.at_record({json::duplicate_field(kTagKey)}));
      if (auto r = src.before_value(); !r) return unexpected(std::move(r).error());
      if (is_tag) {
        auto read = read_tag(src);
        if (!read) return unexpected(std::move(read).error());
        tag = *read;
      } else {
        auto value = held_value(src);
        if (!value) return unexpected(std::move(value).error());
        // Names are not judged yet, as the tag may still be to come; unknown or repeated ones are
        // held in their order for the second pass.
        out.content.members.emplace_back(std::move(**key), std::move(*value));
      }
    }
    if (!tag) return unexpected(src.at_record({json::missing_field(kTagKey)}));
  } else {
    auto first = src.next_element();
    if (!first) return unexpected(std::move(first).error());
    // An empty array is reported like an object without a tag.
    if (!*first) return unexpected(src.at_record({json::missing_field(kTagKey)}));
    auto read = read_tag(src);
    if (!read) return unexpected(std::move(read).error());
    tag = *read;
    while (true) {
      auto more = src.next_element();
      if (!more) return unexpected(std::move(more).error());
      if (!*more) break;
      auto value = held_value(src);
      if (!value) return unexpected(std::move(value).error());
      out.content.elements.push_back(std::move(*value));
    }
  }
  if (auto r = src.close(); !r) return unexpected(std::move(r).error());
  // Set on both paths: the object branch has returned if no tag was found, and the array branch
  // reads it first.
  out.tag = *tag;
  return out;
}

template <class V>
ReadResult<DesktopInput> read_variant(const json::Buffered& content, const json::RecordShape& shape,
                                      const std::function<ReadResult<>(json::Source&, std::size_t, V&)>& field) {
  // The callback fills v one field at a time, by index. It becomes an event only after read_record
  // has accepted the whole record, so a failure part way through returns no half-filled event.
  V v{};
  // Replays the held values, so content must stay alive during the read; read_desktop_input keeps
  // it in a local until build returns.
  json::BufferedSource src(content);
  auto read = json::read_record(src, shape, [&](json::Source& s, std::size_t i) { return field(s, i, v); });
  if (!read) return unexpected(std::move(read).error());
  return DesktopInput(std::move(v));
}

template <class V>
ReadResult<DesktopInput> read_unit(const json::Buffered& content) {
  // The callback exists to fit read_variant's signature: kUnitShape lists no field, so there is
  // nothing to store.
  return read_variant<V>(content, kUnitShape, [](json::Source&, std::size_t, V&) { return ReadResult<>{}; });
}

ReadResult<DesktopInput> build(const Tagged& t) {
  using E = DesktopInput;
  using json::assign;
  using json::read_bool;
  using json::read_int;
  const auto& c = t.content;
  switch (t.tag) {
    case 0:
      return read_variant<E::Move>(c, kMoveShape, [](json::Source& s, std::size_t i, E::Move& m) {
        // The integer type sets the range accepted on reading: 0 to 65535 for a coordinate.
        return assign(read_int<std::uint16_t>(s, "u16"), i == 0 ? m.x : m.y);
      });
    case 1:
      return read_variant<E::Button>(c, kButtonShape, [](json::Source& s, std::size_t i, E::Button& b) {
        return i == 0 ? assign(read_int<std::uint8_t>(s, "u8"), b.button) : assign(read_bool(s), b.pressed);
      });
    case 2:
      return read_variant<E::Scroll>(c, kScrollShape, [](json::Source& s, std::size_t, E::Scroll& sc) {
        // Any i16 is read here, so a delta of 5000 makes an event and is refused later by
        // check_input_bounds.
        return assign(read_int<std::int16_t>(s, "i16"), sc.delta);
      });
    case 3:
      return read_variant<E::Key>(c, kKeyShape, [](json::Source& s, std::size_t i, E::Key& k) {
        if (i == 0) return assign(read_int<std::uint16_t>(s, "u16"), k.code);
        return assign(read_bool(s), i == 1 ? k.pressed : k.extended);
      });
    case 4:
      return read_variant<E::Text>(c, kTextShape, [](json::Source& s, std::size_t, E::Text& tx) {
        return assign(json::read_string(s), tx.text);
      });
    case 5: return read_unit<E::Release>(c);
    case 6: return read_unit<E::Ping>(c);
    // Stands for index 7, "close": read_tag returns no index above that.
    default: return read_unit<E::Close>(c);
  }
}

}  // namespace

// Reads one value and leaves whatever follows it to the caller, so it can also be used inside a
// larger document.
ReadResult<DesktopInput> read_desktop_input(json::Source& src) {
  auto tagged = read_tagged(src);
  if (!tagged) return unexpected(std::move(tagged).error());
  return build(*tagged);
}

namespace {

Result<DesktopInput> to_result(ReadResult<DesktopInput> r) {
  if (!r) return unexpected(r.error().to_error());
  return std::move(*r);
}

}  // namespace

std::string serialize_desktop_input(const DesktopInput& event) {
  using E = DesktopInput;
  Ordered j = Ordered::object();
  // The ordered type keeps insertion order, so the tag comes first: a move to 3, 4 has the members
  // type, x, y in that order. Variants without fields match no branch below and write the tag
  // alone.
  j["type"] = kTags[event.value.index()];
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::Move>) {
          j["x"] = v.x;
          j["y"] = v.y;
        } else if constexpr (std::is_same_v<V, E::Button>) {
          j["button"] = v.button;
          j["pressed"] = v.pressed;
        } else if constexpr (std::is_same_v<V, E::Scroll>) {
          j["delta"] = v.delta;
        } else if constexpr (std::is_same_v<V, E::Key>) {
          j["code"] = v.code;
          j["pressed"] = v.pressed;
          j["extended"] = v.extended;
        } else if constexpr (std::is_same_v<V, E::Text>) {
          j["text"] = v.text;
        }
      },
      event.value);
  return compact_json(j);
}

Result<DesktopInput> deserialize_desktop_input(std::string_view json_text) {
  json::TextReader reader(json_text);
  json::TextSource src(reader);
  auto event = read_desktop_input(src);
  if (!event) return to_result(std::move(event));
  // The event must be the whole text. The end can be tested only after the event is read, so an
  // error inside the event is reported before one about what follows it.
  if (auto end = reader.end(); !end) return unexpected(end.error().to_error());
  return std::move(*event);
}

Result<DesktopInput> desktop_input_from_json(const Ordered& value) {
  json::DomSource src(value);
  return to_result(read_desktop_input(src));
}

Result<DesktopInput> desktop_input_from_json(const nlohmann::json& value) {
  // The explicit conversion selects the overload above; passing value itself would call this
  // function again. A plain json object keeps its names sorted, so "type" may come after other
  // members, which read_tagged allows.
  return desktop_input_from_json(Ordered(value));
}

// Tests the limits that are narrower than the integer types: a key code of 300 fits u16 and is
// read, but fails here. Both ends count as inside, so buttons 0 to 2, deltas of -1200 and 1200,
// and codes 8 and 254 pass. Moves and variants without fields have no further limit.
CoreResult<void> check_input_bounds(const DesktopInput& event) {
  using E = DesktopInput;
  const bool ok = std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::Button>) {
          return v.button <= 2;
        } else if constexpr (std::is_same_v<V, E::Scroll>) {
          return v.delta >= -1200 && v.delta <= 1200;
        } else if constexpr (std::is_same_v<V, E::Key>) {
          return v.code >= 8 && v.code <= 254;
        } else if constexpr (std::is_same_v<V, E::Text>) {
          // Unicode scalar values: every byte that does not continue a sequence.
          std::size_t chars = 0;
          // Continuation bytes have the form 10xxxxxx. U+00E9 is C3 A9 and counts once, so 256 of
          // them pass although they take 512 bytes.
          for (unsigned char c : v.text) chars += (c & 0xC0) != 0x80;
          return chars <= 256;
        } else {
          return true;
        }
      },
      event.value);
  if (!ok) return CoreError::malformed(kInputOutOfBounds);
  return {};
}

}  // namespace lm
