// The records exchanged with the extension: the request and its settings, and the login reply.
#pragma once

#include <string>
#include <vector>

namespace quenlow {

/// One configured password store.
struct StoreDefinition {
  std::string Name;  // "name": the part before the ":" of the store's entry identifiers
  std::string Path;  // "path": the root directory; may begin with "~/" and hold $VARIABLES

  bool operator==(const StoreDefinition&) const = default;
};

/// The extension's settings, sent with every request.
struct Config {
  bool UseFuzzy = false;                     // "use_fuzzy_search"
  std::vector<StoreDefinition> CustomStores;  // "customStores"; empty means the default store

  bool operator==(const Config&) const = default;
};

/// One request.
struct msg {
  Config Settings;     // "settings"
  std::string Action;  // "action": "get", "search" or "match_domain"
  std::string Domain;  // "domain": the page's domain, or the text typed for "search"
  std::string Entry;   // "entry": the entry identifier for "get"

  bool operator==(const msg&) const = default;
};

/// The reply to "get".
struct Login {
  std::string Username;  // "u"
  std::string Password;  // "p"
  std::string OTP;       // "digits"
  std::string OTPLabel;  // "label"
  std::string URL;       // "url"

  bool operator==(const Login&) const = default;
};

}  // namespace quenlow
