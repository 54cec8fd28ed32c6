#pragma once
// The typed-decoding layer: records in object or array form, read the same way
// from text (errors carry positions) or from an already-held value (they don't).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wire/json_errors.hpp"
#include "wire/json_reader.hpp"
#include "wire/json_token.hpp"

namespace lm::json {

// A cursor over one JSON value and, once opened, over the members or elements
// of a container.
class Source {
 public:
  virtual ~Source() = default;
  // The next value: scalars are consumed; a container is only named, to be
  // opened or skipped next.
  virtual ReadResult<Token> value() = 0;
  virtual ReadResult<> skip() = 0;
  // Enters the container `value()` just named.
  virtual void open() = 0;
  // The next member's key, or none at the end of the object.
  virtual ReadResult<std::optional<std::string>> next_key() = 0;
  // Between a key and its value.
  virtual ReadResult<> before_value() = 0;
  virtual ReadResult<bool> next_element() = 0;
  // Leaves the current container; all of it must have been read.
  virtual ReadResult<> close() = 0;
  // Give an error raised by a value, or by the record around it, its position.
  virtual ReadError at_value(ReadError e) = 0;
  virtual ReadError at_record(ReadError e) = 0;
};

class TextSource final : public Source {
 public:
  explicit TextSource(TextReader& reader) : r_(reader) {}
  ReadResult<Token> value() override { return r_.value(); }
  ReadResult<> skip() override { return r_.skip(); }
  void open() override;
  ReadResult<std::optional<std::string>> next_key() override;
  ReadResult<> before_value() override { return r_.colon(); }
  ReadResult<bool> next_element() override;
  ReadResult<> close() override;
  ReadError at_value(ReadError e) override { return r_.locate(std::move(e)); }
  ReadError at_record(ReadError e) override;

 private:
  struct Open {
    bool object;
    bool first;
  };
  TextReader& r_;
  std::vector<Open> open_;
};

// An already-parsed value.
class DomSource final : public Source {
 public:
  explicit DomSource(const nlohmann::ordered_json& root) : pending_(&root) {}
  ReadResult<Token> value() override;
  ReadResult<> skip() override;
  void open() override;
  ReadResult<std::optional<std::string>> next_key() override;
  ReadResult<> before_value() override { return {}; }
  ReadResult<bool> next_element() override;
  ReadResult<> close() override;
  ReadError at_value(ReadError e) override { return e; }
  ReadError at_record(ReadError e) override { return e; }

 private:
  struct Open {
    const nlohmann::ordered_json* node;
    nlohmann::ordered_json::const_iterator next;
  };
  const nlohmann::ordered_json* pending_;
  std::vector<Open> open_;
};

// One container read ahead as a flat list of members or elements; nested
// containers are kept as their kind only. Unread elements at `close()` fail
// with "invalid length {n}, expected {k} elements in sequence".
struct Buffered {
  bool object = true;
  std::vector<std::pair<std::string, Token>> members;
  std::vector<Token> elements;
};

class BufferedSource final : public Source {
 public:
  explicit BufferedSource(const Buffered& b) : b_(b) {}
  ReadResult<Token> value() override;
  ReadResult<> skip() override;
  void open() override { opened_ = true; }
  ReadResult<std::optional<std::string>> next_key() override;
  ReadResult<> before_value() override { return {}; }
  ReadResult<bool> next_element() override;
  ReadResult<> close() override;
  ReadError at_value(ReadError e) override { return e; }
  ReadError at_record(ReadError e) override { return e; }

 private:
  const Buffered& b_;
  bool opened_ = false;
  std::size_t next_ = 0;
  const Token* pending_ = nullptr;
};

// Scalars. `expected` names the wanted type in "invalid type: …, expected {}".
ReadResult<std::string> read_string(Source& src);
ReadResult<bool> read_bool(Source& src);
ReadResult<std::uint64_t> read_unsigned(Source& src, std::string_view type_name, std::uint64_t max);
ReadResult<std::int64_t> read_signed(Source& src, std::string_view type_name, std::int64_t min, std::int64_t max);

template <class Int>
ReadResult<Int> read_int(Source& src, std::string_view type_name) {
  if constexpr (std::is_signed_v<Int>) {
    auto v = read_signed(src, type_name, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max());
    if (!v) return unexpected(std::move(v).error());
    return static_cast<Int>(*v);
  } else {
    auto v = read_unsigned(src, type_name, std::numeric_limits<Int>::max());
    if (!v) return unexpected(std::move(v).error());
    return static_cast<Int>(*v);
  }
}

// Stores a read value, or passes its error on.
template <class T, class U>
ReadResult<> assign(ReadResult<T> read, U& out) {
  if (!read) return unexpected(std::move(read).error());
  out = static_cast<U>(std::move(*read));
  return {};
}

// A fixed-length array of bytes ("an array of length {N}").
ReadResult<std::vector<std::uint8_t>> read_byte_array(Source& src, std::size_t length);

struct RecordShape {
  std::string_view expecting;           // "struct AnnounceMessage"
  Names fields;                         // declaration order
  std::string_view sequence_expecting;  // "struct AnnounceMessage with 3 elements"
  std::size_t required;                 // the leading fields that must be present
  bool deny_unknown = false;            // otherwise unknown members are skipped
};

// Reads one field's value into the record being built.
using FieldReader = std::function<ReadResult<>(Source&, std::size_t field)>;

// Reads a record in object or array form; fields beyond `required` that are
// absent are left to their defaults.
ReadResult<> read_record(Source& src, const RecordShape& shape, const FieldReader& field);

// Reads a whole text as one record: the record, then nothing but white space.
ReadResult<> read_text_record(std::string_view text, const RecordShape& shape, const FieldReader& field);

}  // namespace lm::json
