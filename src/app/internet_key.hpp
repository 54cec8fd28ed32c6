#pragma once
// The relay access key at start-up. The page's two key commands are declared
// with the other commands.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "core/secret_text.hpp"
#include "app/page_texts.hpp"

namespace lm::app {

// 32 to 128 bytes, each an ASCII letter or digit, "-" or "_".
bool is_relay_key_form(std::string_view key);

// The saved key, or none when no key file exists. Nothing is created.
Result<std::optional<SecretText>> load_internet_key(const App& app);

}  // namespace lm::app
