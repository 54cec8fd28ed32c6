#pragma once
// The one way we write JSON: compact, no spaces, and bad UTF-8 inside a
// string replaced by U+FFFD instead of thrown. Object keys come out in the
// value's own order (insertion for ordered_json, byte order for json).

#include <nlohmann/json.hpp>

#include <string>

namespace lm {

template <class Json>
std::string compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lm
