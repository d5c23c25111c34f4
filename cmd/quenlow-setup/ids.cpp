/*
 * Turns the text of a settings file into lists of ids and folders, turns such lists back into
 * text, and works out where the file lies. ParseIds passes each id through ValidId and each folder
 * through NotKeepable, and stops at the first mistake, naming the file and the line. Install runs
 * the same two checks on what the command line gives, so that ParseIds can later read what
 * FormatIds wrote. The built-in defaults go through ParseIds too, once, and are then shared.
 */
#include "cmd/quenlow-setup/ids.h"

#include "base/path.h"
#include "base/text.h"
#include "cmd/quenlow-setup/default_ids.h"

namespace quenlow::setup {
namespace {

// ParseIds and FormatIds share these names, so a setting is written under the name it is read by.
// ParseIds also takes two TEST_ names, which FormatIds does not write and the message for an
// unknown setting does not list.
constexpr char kChromiumKey[] = "CHROMIUM_EXTENSION_IDS";
constexpr char kFirefoxKey[] = "FIREFOX_EXTENSION_IDS";
constexpr char kChromiumFoldersKey[] = "CHROMIUM_MANIFEST_FOLDERS";
constexpr char kFirefoxFoldersKey[] = "FIREFOX_MANIFEST_FOLDERS";

}  // namespace

// Since an accepted id holds no space or quote, FormatIds can put several in one quotation and
// ParseIds can split them again at the spaces.
bool ValidId(Family family, std::string_view id) {
  if (family == Family::kChromium) {
    if (id.size() != 32) return false;
    for (char c : id) {
      if (c < 'a' || c > 'p') return false;
    }
    return true;
  }
  if (id.empty() || id.size() > 255) return false;
  for (char c : id) {
    // Bytes above 0x7F are refused whether char is signed or not: as negative values they fall
    // under ' ', as positive ones they lie above '~'.
    if (c <= ' ' || c > '~' || c == '"' || c == '\'' || c == '\\') return false;
  }
  return true;
}

Result<ExtensionIds> ParseIds(std::string_view text, std::string_view name) {
  ExtensionIds ids;
  // A byte-order mark that an editor may have put first.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Indexed by which, below. Lines count from 1, so 0 means not set yet.
  std::size_t set_on[6] = {0, 0, 0, 0, 0, 0};  // the line each setting was set on
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line end: find then gives npos, line takes all that is left, and
    // the empty text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = std::string(name) + ":" + std::to_string(line_no) + ": ";
    // Only the first '=' divides name from value; later ones belong to the value.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return Fail(where + "expected NAME=\"ID ...\", found \"" + std::string(line) + "\"");
    }
    const std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
      // The quotation ends at the next quote of the same kind, and a backslash escapes nothing:
      // "a\"b" ends after the backslash, and the b" left over is refused below.
      const std::size_t close = value.find(value.front(), 1);
      if (close == std::string_view::npos) {
        return Fail(where + "the quotation after " + std::string(key) + "= does not end");
      }
      // After the quotation, only a comment.
      const std::string_view rest = Trim(value.substr(close + 1));
      if (!rest.empty() && rest.front() != '#') {
        return Fail(where + "\"" + std::string(rest) + "\" follows the quotation after " +
                    std::string(key) + "=");
      }
      value = value.substr(1, close - 1);
    } else if (const std::size_t hash = value.find(" #"); hash != std::string_view::npos) {
      // Without quotes, a comment needs a space before its '#': a@b # mine gives a@b, while a@b#c
      // stays whole.
      value = Trim(value.substr(0, hash));
    }
    // Stays null for the two folder settings, which are split at ':' and not into ids.
    std::optional<std::vector<std::string>>* slot = nullptr;
    Family family = Family::kChromium;
    int which = 0;
    if (key == kChromiumKey) {
      slot = &ids.chromium;
    } else if (key == kFirefoxKey) {
      slot = &ids.firefox, family = Family::kFirefox, which = 1;
    } else if (key == "TEST_CHROMIUM_EXTENSION_IDS") {
      slot = &ids.test_chromium, which = 2;
    } else if (key == "TEST_FIREFOX_EXTENSION_IDS") {
      slot = &ids.test_firefox, family = Family::kFirefox, which = 3;
    } else if (key == kChromiumFoldersKey) {
      which = 4;
    } else if (key == kFirefoxFoldersKey) {
      family = Family::kFirefox, which = 5;
    } else {
      return Fail(where + "unknown setting " + std::string(key) + " (known: " + kChromiumKey +
                  ", " + kFirefoxKey + ", " + kChromiumFoldersKey + ", " + kFirefoxFoldersKey +
                  ")");
    }
    // A second setting is an error, even after an empty first one, since the line is recorded and
    // not the value. Neither list could silently replace the other.
    if (set_on[which] != 0) {
      return Fail(where + std::string(key) + " is set again (first on line " +
                  std::to_string(set_on[which]) + "): keep one of them");
    }
    set_on[which] = line_no;
    if (slot == nullptr) {
      std::vector<std::string>& folders = ids.FoldersOf(family);
      // For /a:/b the first colon is at 2, so /a is kept and start becomes 3; then no colon is
      // found, the size 5 stands in for it, /b is kept, and start = 6 ends the loop. Empty pieces,
      // as in /a::/b, are skipped.
      for (std::size_t start = 0; start < value.size();) {
        std::size_t colon = value.find(':', start);
        if (colon == std::string_view::npos) colon = value.size();
        const std::string folder(Trim(value.substr(start, colon - start)));
        start = colon + 1;
        if (folder.empty()) continue;
        if (auto why = NotKeepable(folder)) return Fail(where + *why);
        folders.push_back(folder);
      }
      continue;
    }
    std::vector<std::string> words = Words(value);
    // An empty value gives an empty list, which still counts as set: the family then has no ids,
    // which differs from a family the file does not mention.
    for (const std::string& id : words) {
      if (!ValidId(family, id)) {
        return Fail(where + "\"" + id + "\" is not " +
                    (family == Family::kChromium
                         ? "a Chromium extension id (32 letters from a to p)"
                         : "a Firefox add-on id (no spaces, quotes or backslashes)"));
      }
    }
    *slot = std::move(words);
  }
  return ids;
}

// Judged by the Linux rules on every system, because ':' separates the folders in the file. Gives
// the reason as text for the caller to put its own prefix before, or nullopt when the folder can
// be kept.
std::optional<std::string> NotKeepable(std::string_view folder) {
  if (!IsAbs(folder, System::Linux())) {
    return "the folder \"" + std::string(folder) + "\" is not a full path";
  }
  // Spaces are allowed, since the list is split only at ':' and written in quotes.
  if (folder.find_first_of(":\"'\n\r") != std::string_view::npos) {
    return "the folder \"" + std::string(folder) +
           "\" holds a ':', a quote or a line end, which the settings file can't keep";
  }
  return std::nullopt;
}

// Everything is written in double quotes, so a '#' in an id or a folder is not taken for a comment
// when the file is read again.
std::string FormatIds(const ExtensionIds& ids) {
  auto join = [](const std::optional<std::vector<std::string>>& list) {
    return list ? JoinWith(*list, " ") : std::string();
  };
  std::string out =
      "# The extensions your browsers let start quenlow, kept by quenlow-setup install.\n"
      "# Edit the ids here, then run quenlow-setup install again; or give them to it:\n"
      "#   quenlow-setup install --chromium-id=ID --firefox-id=ID\n";
  // Only a family that is set gets a line, even if its list is empty; writing an unset one as ""
  // would read back as set to no ids.
  if (ids.chromium) {
    out += "\n# Chromium, Google Chrome, Brave, Vivaldi, Microsoft Edge: extension ids.\n";
    out += std::string(kChromiumKey) + "=\"" + join(ids.chromium) + "\"\n";
  }
  if (ids.firefox) {
    out += "\n# Firefox, LibreWolf: add-on ids.\n";
    out += std::string(kFirefoxKey) + "=\"" + join(ids.firefox) + "\"\n";
  }
  if (!ids.chromium_folders.empty() || !ids.firefox_folders.empty()) {
    out += "\n# The folders of other browsers, given with --family and --dir, separated by ':'.\n";
  }
  // A folder list has no unset state, so an empty one is simply left out.
  if (!ids.chromium_folders.empty()) {
    out += std::string(kChromiumFoldersKey) + "=\"" + JoinWith(ids.chromium_folders, ":") + "\"\n";
  }
  if (!ids.firefox_folders.empty()) {
    out += std::string(kFirefoxFoldersKey) + "=\"" + JoinWith(ids.firefox_folders, ":") + "\"\n";
  }
  return out;
}

const ExtensionIds& DefaultIds() {
  // Parsed on the first call and kept for the life of the program, so the reference stays valid.
  // If parsing failed, every family would be unset.
  static const ExtensionIds ids = [] {
    auto parsed = ParseIds(kDefaultIdsText, "extension-ids.conf");
    // The shipped file is checked by the tests; a build can't carry a broken one.
    return parsed ? *parsed : ExtensionIds{};
  }();
  return ids;
}

// Only builds the path; the file and its folder need not exist. Callers take the folder by joining
// ".." to it.
std::string IdsFile(bool system_wide, const Places& places, const System& sys) {
  if (sys.windows_paths) {
    return Join(
        {system_wide ? places.program_data : places.config_home, "quenlow", "extension-ids.conf"},
        sys);
  }
  // A Mac keeps a user's settings beside the system's, in the home folder's Library.
  const std::string user_folder = sys.desktop == System::Desktop::kMacOS
                                      ? places.home + std::string(sys.config_folder)
                                      : places.config_home;
  return (system_wide ? std::string(sys.config_folder) : user_folder) +
         "/quenlow/extension-ids.conf";
}

}  // namespace quenlow::setup
