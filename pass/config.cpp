// Building the stores of a request from its settings.
#include "pass/disk.h"
#include "platform/env.h"
#include "platform/path.h"

namespace quenlow::pass {

Result<std::string> defaultStorePath(const platform::System& sys) {
  if (auto dir = platform::GetEnv("PASSWORD_STORE_DIR"); dir && !dir->empty()) return *dir;
  auto home = platform::HomeDir(sys);
  if (!home) return fail(home.error());
  return platform::Join({*home, ".password-store"}, sys);
}

std::string expandStorePath(std::string_view path, const platform::System& sys) {
  std::string p(path);
  if (p.size() >= 2 && p.compare(0, 2, "~/") == 0) {
    p = platform::Join({"$HOME", std::string_view(p).substr(2)}, sys);
  }
  return platform::ExpandEnv(p);
}

Result<std::unique_ptr<Store>> NewDefaultStore(const std::vector<StoreDefinition>& stores,
                                               bool useFuzzy, const platform::System& sys) {
  std::vector<StoreDefinition> resolved = stores;
  if (resolved.empty()) {
    auto path = defaultStorePath(sys);
    if (!path) return fail(path.error());
    resolved.push_back({"default", *path});
  }
  for (StoreDefinition& s : resolved) {
    auto real = platform::EvalSymlinks(expandStorePath(s.Path, sys));
    if (!real) return fail(real.error());
    s.Path = std::move(*real);
  }
  return std::make_unique<diskStore>(std::move(resolved), useFuzzy, sys);
}

}  // namespace quenlow::pass
