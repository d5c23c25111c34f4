// Text from outside (a file's name, GnuPG's messages) made safe to show on one line of a
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace quenlow {

/// Appends text to out so that it stays on one line and can steer no terminal: the line feed,
/// carriage return, tab and backslash become "\n", "\r", "\t" and "\\"; every other byte below
/// 0x20, DEL and each byte that begins no valid UTF-8 sequence become "\xNN"; the C1 controls
/// (U+0080 to U+009F, which some terminals take as ESC and a letter), the line and paragraph
/// separators (U+2028, U+2029) and the bidirectional controls (U+061C, U+200E, U+200F, U+202A to
/// U+202E, U+2066 to U+2069, which reorder what follows them) become "\uNNNN". Everything else,
/// the rest of UTF-8 included, is kept as it is.
///
/// With keep_backslash, a backslash is kept as it is: for lines that people read and nothing
/// parses (setup's), where Windows paths are full of them; the log escapes it, so that an
/// escape it shows can't have been written by the name itself.
void AppendEscaped(std::string& out, std::string_view text, bool keep_backslash = false);

/// text, escaped as AppendEscaped does.
std::string Escaped(std::string_view text, bool keep_backslash = false);

}  // namespace quenlow
