/*
 * Settles which extension ids a family's manifests allow by trying the sources in order of
 * precedence and stopping at the first that yields ids. ChooseIds passes over a source it can't
 * read or parse. CheckSettings therefore looks at the same settings files and returns such errors,
 * so a caller that must not go on past a broken file calls it first.
 */
#include "cmd/quenlow-setup/chosen_ids.h"

#include "cmd/quenlow-setup/ids.h"
#include "cmd/quenlow-setup/manifest.h"

namespace quenlow::setup {

Result<void> CheckSettings(const Options& o, const Context& c) {
  std::vector<std::string> files{IdsFile(o.system_wide, c.places, *c.sys)};
  if (!o.system_wide) files.push_back(IdsFile(true, c.places, *c.sys));
  for (const std::string& file : files) {
    auto text = c.world->ReadSmallFile(file);
    if (!text) {
      // A settings file need not exist; any other read error fails.
      if (text.error().code == ErrorCode::kNotFound) continue;
      return Fail(text.error());
    }
    if (auto ids = ParseIds(*text, file); !ids) return Fail(ids.error());
  }
  return {};
}

ChosenIds ChooseIds(Family family, const Options& o, const Context& c,
                    const std::vector<std::string>& existing) {
  const auto& given = family == Family::kChromium ? o.chromium_ids : o.firefox_ids;
  const auto& test = DefaultIds().TestOf(family);
  auto chosen = [&](std::vector<std::string> ids, std::string from) {
    // Compared before ids is moved from below. The whole list must match, in order, whatever its
    // source.
    const bool is_test = test && ids == *test;
    return ChosenIds{std::move(ids), std::move(from), is_test};
  };
  if (!given.empty()) return chosen(given, "the command line");
  auto from_settings = [&](const std::string& file) -> std::optional<ChosenIds> {
    auto text = c.world->ReadSmallFile(file);
    if (!text) return std::nullopt;
    auto ids = ParseIds(*text, file);
    // A file that names ids for the other family alone counts as having none.
    if (!ids || !ids->Of(family)) return std::nullopt;
    return chosen(*ids->Of(family), file);
  };
  if (auto own = from_settings(IdsFile(o.system_wide, c.places, *c.sys))) return *own;
  for (const std::string& file : existing) {
    auto text = c.world->ReadSmallFile(file);
    if (!text) continue;
    auto m = ParseManifest(*text, family);
    if (m && !m->ids.empty()) return chosen(m->ids, file);
  }
  if (!o.system_wide) {
    if (auto everyone = from_settings(IdsFile(true, c.places, *c.sys))) return *everyone;
  }
  const auto& defaults = DefaultIds().Of(family);
  return chosen(defaults ? *defaults : std::vector<std::string>{}, "the test extension's defaults");
}

}  // namespace quenlow::setup
