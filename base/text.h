// Small operations on text that several parts need: blanks trimmed, lines and words split out,
// pieces joined.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

/// s without the spaces, tabs and carriage returns around it.
std::string_view Trim(std::string_view s);

/// The lines of text, without their line feeds; a last line feed starts no line of its own.
std::vector<std::string_view> Lines(std::string_view text);

/// The words of s, between spaces and tabs.
std::vector<std::string> Words(std::string_view s);

/// The items, with sep between each two.
std::string JoinWith(const std::vector<std::string>& items, std::string_view sep);

}  // namespace quenlow
