// Writing replies: compact JSON followed by one line feed, the payload of one frame.
#pragma once

#include <string>
#include <string_view>

#include "login/login.h"
#include "pass/store.h"

namespace quenlow::host {

/// Appends s as a JSON string. Escapes the quotation mark, the backslash, every control byte,
/// "<", ">", "&", U+2028 and U+2029, and writes \ufffd for each byte that starts no valid UTF-8
/// sequence; everything else, DEL and other non-ASCII characters included, goes out raw.
void AppendJsonString(std::string& out, std::string_view s);

/// The payload for a list: an array of strings, [] when empty.
std::string ListReply(const pass::EntryList& list);
/// The payload that says a fuzzy search found nothing.
inline constexpr std::string_view kNothingFoundReply = "null\n";
/// The payload for a login: the keys "u", "p", "digits", "label" and "url", in that order.
std::string LoginReply(const login::Login& login);
/// The payload for an error: its message as a JSON string.
std::string ErrorReply(std::string_view message);

}  // namespace quenlow::host
