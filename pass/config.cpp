/*
 * Settles which directory each store of a request stands for. ResolveStores fills in the default
 * store when none is given, then expands each path and only then resolves its symbolic links. The
 * first failure ends the call, so no partial list comes back.
 */
#include "pass/config.h"

#include "base/path.h"
#include "platform/env.h"
#include "platform/path.h"

namespace quenlow::pass {

Result<std::string> DefaultStorePath(const System& sys) {
  // Returned as written: a "~/" or $NAME in it is expanded later, by ResolveStores.
  if (auto dir = platform::GetEnv("PASSWORD_STORE_DIR"); dir && !dir->empty()) return *dir;
  auto home = platform::HomeDir(sys);
  if (!home) return Fail(home.error());
  return Join({*home, ".password-store"}, sys);
}

std::optional<std::string> ExpandStorePath(std::string_view path, const System& sys) {
  if (path.size() >= 2 && path.starts_with("~/")) {
    // "~/a/b" becomes "$HOME/a/b" before the single expansion, so a "~/" that comes out of a
    // variable's value stays literal.
    return platform::ExpandEnv(Join({"$HOME", path.substr(2)}, sys), kMaxStorePath);
  }
  return platform::ExpandEnv(path, kMaxStorePath);
}

Result<std::vector<StoreDefinition>> ResolveStores(const std::vector<StoreDefinition>& stores,
                                                   const System& sys) {
  std::vector<StoreDefinition> resolved = stores;
  if (resolved.empty()) {
    auto path = DefaultStorePath(sys);
    if (!path) return Fail(path.error());
    resolved.push_back({"default", *path});
  }
  for (StoreDefinition& s : resolved) {
    // Expanded before the check for emptiness, as a path such as "$UNSET" only becomes empty here.
    const std::optional<std::string> expanded = ExpandStorePath(s.path, sys);
    if (!expanded) {
      return Fail("the store \"" + s.name + "\" has a path longer than " +
                      std::to_string(kMaxStorePath) + " bytes once expanded",
                  ErrorCode::kTooLarge);
    }
    // An empty path would be the working directory: whatever folder the browser started the
    // host in, walked as a store.
    if (expanded->empty()) return Fail("the store \"" + s.name + "\" has an empty path");
    auto real = platform::EvalSymlinks(*expanded);
    if (!real) return Fail(real.error());
    s.path = std::move(*real);
  }
  return resolved;
}

}  // namespace quenlow::pass
