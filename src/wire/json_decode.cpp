/*
 * Decodes JSON into typed fields through a cursor interface with three implementations: over text,
 * over a parsed tree and over a container read ahead. The typed readers take one token from the
 * cursor and check its kind and range; the record readers walk a container and call back for its
 * fields. The order of calls matters: value() names a container, open() enters it, next_key() and
 * before_value(), or next_element(), lead to the next value, and close() leaves. The first error
 * is returned at once, with the cursor left where it stopped.
 */
#include "wire/json_decode.hpp"

#include <algorithm>

namespace lm::json {
namespace {

Token container_token(bool object) {
  Token t;
  t.kind = object ? Token::Kind::Object : Token::Kind::Array;
  return t;
}

Token token_of(const nlohmann::ordered_json& j) {
  using V = nlohmann::ordered_json::value_t;
  Token t;
  switch (j.type()) {
    case V::boolean:
      t.kind = Token::Kind::Bool;
      t.boolean = j.get<bool>();
      break;
    case V::number_unsigned:
      t.kind = Token::Kind::Number;
      t.number.u = j.get<std::uint64_t>();
      break;
    // A non-negative value is stored as unsigned even when the tree holds it as signed, so Signed
    // here means negative. read_unsigned relies on that when it refuses Signed outright: 5 passes,
    // -5 does not.
    case V::number_integer: {
      t.kind = Token::Kind::Number;
      auto i = j.get<std::int64_t>();
      if (i >= 0) {
        t.number.u = static_cast<std::uint64_t>(i);
      } else {
        t.number.kind = Number::Kind::Signed;
        t.number.i = i;
      }
      break;
    }
    case V::number_float:
      t.kind = Token::Kind::Number;
      t.number.kind = Number::Kind::Float;
      t.number.f = j.get<double>();
      break;
    case V::string:
      t.kind = Token::Kind::String;
      t.string = j.get_ref<const std::string&>();
      break;
    case V::array: t.kind = Token::Kind::Array; break;
    case V::object: t.kind = Token::Kind::Object; break;
    // Null and the remaining kinds keep the token's default kind.
    default: break;
  }
  return t;
}

}  // namespace

// --- text ---

void TextSource::open() {
  // The opening bracket is still unread at this point, so peeking tells object from array. The
  // kind is kept because close() and at_record() need it later.
  bool object = r_.peek() == '{';
  r_.eat();
  open_.push_back({object, true});
}

ReadResult<std::optional<std::string>> TextSource::next_key() { return r_.next_key(open_.back().first); }

ReadResult<bool> TextSource::next_element() { return r_.next_element(open_.back().first); }

ReadResult<> TextSource::close() {
  bool object = open_.back().object;
  open_.pop_back();
  return object ? r_.end_object() : r_.end_array();
}

ReadError TextSource::at_record(ReadError e) {
  if (e.at || open_.empty()) return r_.locate(std::move(e));
  // The position is taken after an attempt to finish the container, as the
  // reader would have stopped there.
  auto c = r_.peek();
  // If a required field is missing from an object that has ended, the closing brace is consumed
  // first, so the position is taken past it. A comma is consumed only in an array; the peek after
  // it is made for its effect on the reader, and its result is dropped.
  if (c == (open_.back().object ? '}' : ']')) {
    r_.eat();
  } else if (c == ',' && !open_.back().object) {
    r_.eat();
    (void)r_.peek();
  }
  return r_.locate(std::move(e));
}

// --- parsed value ---

ReadResult<Token> DomSource::value() {
  if (!pending_) return read_fail(kExpectedValue);
  Token t = token_of(*pending_);
  // A scalar is used up here, so a second value() without advancing fails. A container stays
  // pending because open() needs the node.
  if (!t.is_container()) pending_ = nullptr;
  return t;
}

ReadResult<> DomSource::skip() {
  pending_ = nullptr;
  return {};
}

void DomSource::open() {
  // Needs a pending container, so value() must have just named one. The stored pointers refer into
  // the caller's tree, which must outlive this source and stay unchanged.
  open_.push_back({pending_, pending_->cbegin()});
  pending_ = nullptr;
}

ReadResult<std::optional<std::string>> DomSource::next_key() {
  auto& top = open_.back();
  if (top.next == top.node->cend()) return std::optional<std::string>{};
  // The pointer and the key are taken before the iterator moves on; afterwards it refers to the
  // next member.
  pending_ = &*top.next;
  std::string key = top.next.key();
  ++top.next;
  return std::optional<std::string>{std::move(key)};
}

ReadResult<bool> DomSource::next_element() {
  auto& top = open_.back();
  if (top.next == top.node->cend()) return false;
  pending_ = &*top.next;
  ++top.next;
  return true;
}

ReadResult<> DomSource::close() {
  open_.pop_back();
  return {};
}

// --- read ahead ---

ReadResult<Token> BufferedSource::value() {
  // Before open(), the value is the buffered container itself; after it, the member or element
  // last advanced to.
  if (!opened_) return container_token(b_.object);
  if (!pending_) return read_fail(kExpectedValue);
  Token t = *pending_;
  pending_ = nullptr;
  return t;
}

ReadResult<> BufferedSource::skip() {
  pending_ = nullptr;
  return {};
}

ReadResult<std::optional<std::string>> BufferedSource::next_key() {
  if (next_ >= b_.members.size()) return std::optional<std::string>{};
  // Members and elements share the `next_` index, as one buffer is walked either as an object or
  // as an array.
  const auto& [key, value] = b_.members[next_++];
  pending_ = &value;
  return std::optional<std::string>{key};
}

ReadResult<bool> BufferedSource::next_element() {
  if (next_ >= b_.elements.size()) return false;
  pending_ = &b_.elements[next_++];
  return true;
}

ReadResult<> BufferedSource::close() {
  // With 5 elements buffered and 3 read, the error reports length 5 against 3 elements in
  // sequence. Objects need no such check, because read_object runs until no key is left.
  if (!b_.object && next_ < b_.elements.size()) {
    return read_fail(invalid_length(b_.elements.size(), elements_in_sequence(next_)));
  }
  return {};
}

// --- typed values ---

ReadResult<std::string> read_string(Source& src) {
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  if (t->kind != Token::Kind::String) return unexpected(src.at_value({invalid_type(describe(*t), "a string")}));
  return std::move(t->string);
}

ReadResult<bool> read_bool(Source& src) {
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  if (t->kind != Token::Kind::Bool) return unexpected(src.at_value({invalid_type(describe(*t), "a boolean")}));
  return t->boolean;
}

ReadResult<std::uint64_t> read_unsigned(Source& src, std::string_view type_name, std::uint64_t max) {
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  // A wrong kind, including a float, is a type error; a whole number outside the range is a value
  // error. For a u8, 256 and -1 are therefore invalid values, and a float is an invalid type.
  if (t->kind != Token::Kind::Number || t->number.kind == Number::Kind::Float) {
    return unexpected(src.at_value({invalid_type(describe(*t), type_name)}));
  }
  if (t->number.kind == Number::Kind::Signed || t->number.u > max) {
    return unexpected(src.at_value({invalid_value(describe(*t), type_name)}));
  }
  return t->number.u;
}

ReadResult<std::int64_t> read_signed(Source& src, std::string_view type_name, std::int64_t min, std::int64_t max) {
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  if (t->kind != Token::Kind::Number || t->number.kind == Number::Kind::Float) {
    return unexpected(src.at_value({invalid_type(describe(*t), type_name)}));
  }
  const Number& n = t->number;
  // Signed tokens are compared as signed and the others as unsigned, so a huge unsigned number
  // cannot wrap into range. For an int16, 40000 exceeds 32767 and fails. `max` must not be
  // negative, or its cast would become a huge limit.
  const bool in_range = n.kind == Number::Kind::Signed ? n.i >= min && n.i <= max
                                                       : n.u <= static_cast<std::uint64_t>(max);
  if (!in_range) return unexpected(src.at_value({invalid_value(describe(*t), type_name)}));
  return n.kind == Number::Kind::Signed ? n.i : static_cast<std::int64_t>(n.u);
}

ReadResult<std::vector<std::uint8_t>> read_byte_array(Source& src, std::size_t length) {
  const std::string expecting = "an array of length " + std::to_string(length);
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  if (t->kind != Token::Kind::Array) return unexpected(src.at_value({invalid_type(describe(*t), expecting)}));
  src.open();
  std::vector<std::uint8_t> bytes;
  // Reserving up front means the vector never regrows and leaves no stray copies of the bytes
  // behind, which matters to HostResume, since it wipes only the final buffer.
  bytes.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    auto more = src.next_element();
    if (!more) return unexpected(std::move(more).error());
    // `i` is the number of elements actually found: an array of 31 where 32 are wanted reports
    // length 31.
    if (!*more) return unexpected(src.at_record({invalid_length(i, expecting)}));
    auto byte = read_int<std::uint8_t>(src, "u8");
    if (!byte) return unexpected(std::move(byte).error());
    bytes.push_back(*byte);
  }
  if (auto r = src.close(); !r) return unexpected(std::move(r).error());
  return bytes;
}

// --- records ---

namespace {

ReadResult<> read_object(Source& src, const RecordShape& shape, const FieldReader& field) {
  // One flag per field serves both the duplicate check and the final check for missing fields.
  std::vector<bool> seen(shape.fields.size(), false);
  while (true) {
    auto key = src.next_key();
    if (!key) return unexpected(std::move(key).error());
    if (!*key) break;
    auto it = std::find(shape.fields.begin(), shape.fields.end(), **key);
    if (it == shape.fields.end()) {
      if (shape.deny_unknown) return unexpected(src.at_record({unknown_field(**key, shape.fields)}));
      // The key has already been consumed, so the separator and the value must be passed over too
      // before the next key can be read. Repeated unknown keys are not noticed.
      if (auto r = src.before_value(); !r) return r;
      if (auto r = src.skip(); !r) return r;
      continue;
    }
    auto index = static_cast<std::size_t>(it - shape.fields.begin());
    // Checked before the value is read, so a second occurrence never overwrites the first.
    if (seen[index]) return unexpected(src.at_record({duplicate_field(*it)}));
    seen[index] = true;
    if (auto r = src.before_value(); !r) return r;
    if (auto r = field(src, index); !r) return r;
  }
  // Only the leading `required` fields are checked, and the first one absent in declaration order
  // is reported. With 3 required out of 4, a missing fourth passes.
  for (std::size_t i = 0; i < shape.required; ++i) {
    if (!seen[i]) return unexpected(src.at_record({missing_field(shape.fields[i])}));
  }
  return src.close();
}

ReadResult<> read_array(Source& src, const RecordShape& shape, const FieldReader& field) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    auto more = src.next_element();
    if (!more) return unexpected(std::move(more).error());
    if (!*more) {
      // Running out is fine once the required fields are read. With 3 required out of 4, three
      // elements end the loop normally, and two fail with length 2.
      if (i >= shape.required) break;
      return unexpected(src.at_record({invalid_length(i, shape.sequence_expecting)}));
    }
    if (auto r = field(src, i); !r) return r;
  }
  return src.close();
}

}  // namespace

ReadResult<> read_record(Source& src, const RecordShape& shape, const FieldReader& field) {
  auto t = src.value();
  if (!t) return unexpected(std::move(t).error());
  if (!t->is_container()) return unexpected(src.at_value({invalid_type(describe(*t), shape.expecting)}));
  // From here the chosen reader owns the container and closes it on success.
  src.open();
  return t->kind == Token::Kind::Object ? read_object(src, shape, field) : read_array(src, shape, field);
}

ReadResult<> read_text_record(std::string_view text, const RecordShape& shape, const FieldReader& field) {
  TextReader reader(text);
  TextSource src(reader);
  if (auto r = read_record(src, shape, field); !r) return r;
  // Text after the record is detected only now, when the callback has already filled the fields,
  // so callers must discard their record on an error.
  return reader.end();
}

}  // namespace lm::json
