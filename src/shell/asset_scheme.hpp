#pragma once
// The page's own URI scheme: the embedded files, each with the content
// security policy as a response header; every other path is not found.

#include <span>
#include <string>
#include <string_view>

#include "shell/page_files.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace lm::shell {

inline constexpr std::string_view kPageScheme = "lumora";
inline constexpr std::string_view kPageOrigin = "lumora://localhost/";

// Registers the scheme on `context` as secure, serving `files`.
void register_page_scheme(WebKitWebContext* context, std::span<const PageFile> files, std::string policy);

}  // namespace lm::shell
