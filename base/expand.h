// Variable references in text: "$NAME" and "${NAME}".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

/// Replaces every "$NAME" and "${NAME}" in s by lookup(NAME). NAME is a run of ASCII letters,
/// digits and "_" after the dollar sign, or everything up to the closing brace. A dollar sign that
/// starts neither form is kept. The replacement text is not expanded again. Nothing when the
/// result would be longer than max_size bytes.
std::optional<std::string> Expand(std::string_view s,
                                  const std::function<std::string(const std::string&)>& lookup,
                                  std::size_t max_size);

}  // namespace quenlow
