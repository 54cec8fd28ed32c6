/*
 * Turns the JSON of a release description into a Release for one platform. The shared fields are
 * read first, then the entry whose key equals the target exactly; packages for other platforms are
 * not looked at. A missing or mistyped field gives an error rather than a partly filled result,
 * and unknown keys are ignored.
 */
#include "update/release.hpp"

#include <nlohmann/json.hpp>

namespace lm::update {
namespace {

using nlohmann::json;

// The text at `key`, or empty when absent; false when present but not text.
bool optional_text(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Unlike optional_text, null is refused here. An empty text passes.
bool required_text(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

Result<Release> parse_release(std::string_view body, std::string_view target) {
  // The final false turns exceptions off: malformed input gives a discarded value, tested next.
  const json doc = json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("the release description is not a JSON object");
  Release release;
  if (!required_text(doc, "version", release.version)) return fail("the release description has no version text");
  if (!optional_text(doc, "notes", release.notes) || !optional_text(doc, "pub_date", release.pub_date)) {
    return fail("the release description has notes or pub_date that are not text");
  }
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("the release description has no platforms");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object()) {
    return fail("the release has no package for platform " + std::string(target));
  }
  // entry points into doc, so the texts are copied into release before doc goes away.
  if (!required_text(*entry, "url", release.url) || !required_text(*entry, "signature", release.signature)) {
    return fail("the package entry for " + std::string(target) + " lacks its url or signature");
  }
  return release;
}

}  // namespace lm::update
