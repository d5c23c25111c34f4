// Reading one request from the payload of a frame.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "pass/store.h"

namespace quenlow::host {

/// The extension's settings, sent with every request.
struct Settings {
  bool use_fuzzy = false;                            // "use_fuzzy_search"
  std::vector<pass::StoreDefinition> custom_stores;  // "customStores"; empty: the default store

  bool operator==(const Settings&) const = default;
};

/// One request.
struct Request {
  Settings settings;   // "settings"
  std::string action;  // "action": "get", "search" or "match_domain"
  std::string domain;  // "domain": the page's domain, or the text typed for "search"
  std::string entry;   // "entry": the entry identifier for "get"

  bool operator==(const Request&) const = default;
};

/// The most stores one request may name.
inline constexpr std::size_t kMaxStores = 1024;

/// Reads one JSON value from payload and decodes it into a Request. Reading stops at the end of
/// the value; bytes after it are left unread in payload or in the reader's own buffer, and belong
/// to the caller to skip.
///
/// The value must be an object or null. Keys match the record's keys whatever their letter case;
/// unknown keys are skipped at any depth; null leaves a field as it is; a later duplicate wins.
/// Failures: "EOF" (ErrorCode::kEndOfInput) when the payload holds no value, "unexpected EOF"
/// when it ends inside the value, a message naming the offending character for a syntax fault,
/// and a message naming the type found, the type expected and the field for a wrong type. A
/// syntax fault anywhere in the value is reported in preference to a type fault. More than
/// kMaxStores stores fail the request (ErrorCode::kTooLarge).
Result<Request> ReadRequest(Reader& payload);

}  // namespace quenlow::host
