// Writing replies: compact JSON followed by one line feed, the payload of one frame.
#pragma once

#include <string>
#include <string_view>

#include "host/frame.h"
#include "login/login.h"
#include "pass/store.h"

namespace quenlow::host {

/// Appends s as a JSON string. Escapes the quotation mark, the backslash, every control byte,
/// "<", ">", "&", U+2028 and U+2029, and writes \ufffd for each byte that starts no valid UTF-8
/// sequence; everything else, DEL and other non-ASCII characters included, goes out raw.
void AppendJsonString(std::string& out, std::string_view s);

/// The size of what AppendJsonString appends for s.
std::size_t JsonStringSize(std::string_view s);
/// What an entry adds to a list's payload: its string and the comma before or after it.
std::size_t ListEntryCost(std::string_view id);
/// The budget of a list reply: entries for as long as the payload, "[", "]" and the line feed
/// included, stays within kMaxPayload.
pass::ListBudget ListReplyBudget();

/// A list's payload, and how many of its entries did not fit.
struct ListPayload {
  std::string payload;
  std::size_t left_out = 0;
};
/// The payload for a list: an array of strings, [] when empty, holding the list's first entries,
/// in its order, for as long as the payload stays within kMaxPayload.
ListPayload ListReply(const pass::EntryList& list);
/// The payload for the entries of a listing, cut the same way; left_out counts the entries of its
/// whole list that are not in the payload.
ListPayload ListReply(const pass::Listing& listing);
/// The payload that says a fuzzy search found nothing.
inline constexpr std::string_view kNothingFoundReply = "null\n";
/// The payload for a login: the keys "u", "p", "digits", "label" and "url", in that order.
std::string LoginReply(const login::Login& login);
/// The payload for an error: its message as a JSON string; a message too long for kMaxPayload
/// is cut, at a character's boundary, and " [...]" marks the cut.
std::string ErrorReply(std::string_view message);

}  // namespace quenlow::host
