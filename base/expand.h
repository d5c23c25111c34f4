// Variable references in text: "$NAME" and "${NAME}".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quenlow {

/// Replaces every "$NAME" and "${NAME}" in s by lookup(NAME). NAME is a run of ASCII letters,
/// digits and "_" after the dollar sign, or everything up to the closing brace. A dollar sign that
/// starts neither form is kept. The replacement text is not expanded again.
std::string Expand(std::string_view s,
                   const std::function<std::string(const std::string&)>& lookup);

}  // namespace quenlow
