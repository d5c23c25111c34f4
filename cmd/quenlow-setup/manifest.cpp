/*
 * Turns a host path and extension ids into the JSON text a browser reads, and such text back into
 * path and ids. Both directions take the list's key from AllowedKey and the Chromium prefix from
 * kOriginPrefix, so ids that were written read back unchanged. ParseManifest checks the fields in
 * a fixed order and stops at the first that fails. Its messages start with "it" or "its", so that
 * callers can put them after the name of the file.
 */
#include "cmd/quenlow-setup/manifest.h"

#include <nlohmann/json.hpp>

#include "base/path.h"
#include "base/unicode.h"

namespace quenlow::setup {
namespace {

constexpr char kOriginPrefix[] = "chrome-extension://";

const char* AllowedKey(Family family) {
  return family == Family::kChromium ? "allowed_origins" : "allowed_extensions";
}

}  // namespace

std::string ManifestText(Family family, std::string_view host_path,
                         const std::vector<std::string>& ids) {
  // The ordered type keeps keys as they were inserted, where plain json would sort them by name;
  // the text is thus the same for the same input and can be compared whole.
  nlohmann::ordered_json allowed = nlohmann::ordered_json::array();
  for (const std::string& id : ids) {
    allowed.push_back(family == Family::kChromium ? kOriginPrefix + id + "/" : id);
  }
  nlohmann::ordered_json m;
  m["name"] = kHostName;
  m["description"] = "quenlow: access to pass password stores";
  m["path"] = host_path;
  m["type"] = "stdio";
  m[AllowedKey(family)] = allowed;
  // Callers give paths that are UTF-8 (a manifest can't name any other); should one not be, its
  // bytes show as U+FFFD instead of ending the program.
  return m.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::string> NotUtf8(std::string_view what, std::string_view path) {
  // No value means the path can be used; otherwise the result is a full sentence that opens with
  // the caller's word for the path.
  if (IsValidUtf8(path)) return std::nullopt;
  return std::string(what) + " " + std::string(path) +
         " is not UTF-8, and a manifest (JSON) can name no other path: move it to a folder "
         "whose name is UTF-8";
}

Result<Manifest> ParseManifest(std::string_view text, Family family, const System& sys) {
  nlohmann::json m;
  // The library reports bad text by throwing; it is caught here so that callers see a failed
  // Result like any other.
  try {
    m = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(std::string("it is not valid JSON (") + e.what() + ")");
  }
  if (!m.is_object()) return Fail("it is not a JSON object");
  // Gives null both for a key that is absent and for one whose value is no string. The pointer
  // leads into m, so m must not change while it is in use.
  auto string_field = [&](const char* key) -> const std::string* {
    auto it = m.find(key);
    return it != m.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* name = string_field("name");
  if (name == nullptr || *name != kHostName) {
    return Fail(std::string("its \"name\" is not \"") + kHostName + "\"");
  }
  const std::string* type = string_field("type");
  if (type == nullptr || *type != "stdio") return Fail("its \"type\" is not \"stdio\"");
  const std::string* path = string_field("path");
  if (path == nullptr || path->empty()) return Fail("it has no \"path\"");
  // With Windows paths a relative one passes and is returned as written; the caller has to resolve
  // it against the manifest's folder, as Broken does in repair.cpp.
  if (!sys.windows_paths && !IsAbs(*path, sys)) {
    return Fail("its \"path\" " + *path + " is not absolute");
  }
  Manifest out{*path, {}};
  const char* key = AllowedKey(family);
  auto allowed = m.find(key);
  if (allowed == m.end() || !allowed->is_array()) {
    return Fail(std::string("it has no \"") + key + "\" list");
  }
  // An empty list is accepted and gives no ids.
  for (const auto& item : *allowed) {
    if (!item.is_string()) return Fail(std::string("its \"") + key + "\" holds a non-string");
    std::string s = item.get<std::string>();
    if (family == Family::kChromium) {
      const std::string_view prefix = kOriginPrefix;
      if (s.size() <= prefix.size() + 1 || s.compare(0, prefix.size(), prefix) != 0 ||
          s.back() != '/') {
        return Fail("its \"allowed_origins\" holds \"" + s + "\", not chrome-extension://ID/");
      }
      s = s.substr(prefix.size(), s.size() - prefix.size() - 1);
    }
    out.ids.push_back(std::move(s));
  }
  return out;
}

}  // namespace quenlow::setup
