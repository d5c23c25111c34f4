// The glob's patterns: compiled from their text into one matcher, without looking at the file
// system or the environment. The walk (pass/walk.h) tests paths against them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/system.h"

namespace quenlow::pass {

/// The failure of patterns too large to match (ErrorCode::kTooLarge).
inline constexpr char kPatternsTooLargeText[] = "glob: the patterns are too large to match";

/// The variables that a pattern's "~" and "$NAME" elements stand for: the value of the one named,
/// nothing when it is unset. An empty function: none is set.
using GlobVariables = std::function<std::optional<std::string>(const std::string& name)>;

/// A pattern made ready for matching.
struct GlobPattern {
  /// The directory the walk starts at: the pattern's elements before the first one holding a
  /// "*", after substitution, cleaned, with "/" between levels.
  std::string root;
  /// The whole pattern, substituted and cleaned, as an anchored regular expression.
  std::string regex;
  /// The pattern as given, for messages.
  std::string source;
  /// Bytes that every path the pattern matches holds somewhere below its root, so that most
  /// paths are turned away before the expression runs; empty when none are known.
  std::string required = {};
  /// Whether the pattern begins with "**/" and its own text lies in one element, so that a path
  /// whose directories hold none of the required bytes matches it exactly when its last element
  /// alone does (set by CompileGlobFamily for head "**/" where there are required bytes).
  bool by_name = false;
};

/// Prepares pattern for the given system:
///  - separators: "/" everywhere, and the backslash too on Windows;
///  - a first element of exactly "~" becomes the home directory: the variable HOME, or
///    USERPROFILE on Windows, of vars; an element "$NAME" (a letter, then one or more letters,
///    digits or "_") becomes that variable's value with "(", ")" and then '"' stripped from both
///    ends, and "$(NAME)" is looked up under the name with its parentheses;
///  - the walk root is fixed, then the pattern is cleaned as a path (".." removes the element
///    before it, even a "**"), so a pattern that cleaning lifts above its root matches nothing;
///  - "**/" stands for any number of whole levels, any other "*" for a run of characters without
///    "/", ASCII letters, digits, "/" and characters above U+00FF for themselves, and every
///    other character for itself alone. Matching ignores letter case where the system does.
GlobPattern CompileGlob(std::string_view pattern, const System& sys = System::Current(),
                        const GlobVariables& vars = {});

/// CompileGlob for pattern below the directory root, which is taken as it is: no variable in it
/// is substituted, no "*" in it is a wildcard, and cleaning never reaches into it, so the walk
/// stays below root. pattern is relative; its first element is never "~".
GlobPattern CompileGlobBelow(std::string_view root, std::string_view pattern,
                             const System& sys = System::Current(), const GlobVariables& vars = {});

/// Whether text is a run that CompileGlob leaves to the translation alone wherever it stands
/// inside one element, before a "*": it holds no separator and no "**" (a single "*" is fine).
bool FitsGlobFamily(std::string_view text, const System& sys = System::Current());

/// The patterns CompileGlobBelow(root, head + text.substr(s) + tail), for every s in starts
/// (ascending, each at most text.size()), as one pattern that matches a path when any of them
/// does, in space linear in the text rather than in the sum of the patterns. text must fit
/// (FitsGlobFamily) and every start but 0 must follow a "."; head must end with a separator and
/// tail begin with a "*", and starts must not be empty. Its walk root is root. Matching exactly,
/// its required bytes are the longest run without a "*" of the shortest member's text.
GlobPattern CompileGlobFamily(std::string_view root, std::string_view head, std::string_view text,
                              const std::vector<std::size_t>& starts, std::string_view tail,
                              const System& sys = System::Current(),
                              const GlobVariables& vars = {});

/// Whether path (with "/" between levels) matches pattern, without looking at the file system.
/// Used by tests and the fuzz targets.
Result<bool> MatchGlob(std::string_view pattern, std::string_view path,
                       const System& sys = System::Current(), const GlobVariables& vars = {});

/// Patterns compiled into one matcher. Their expressions are written below their walk root, so
/// one matcher serves a walk from any root: the stores of a request share it.
class GlobSet {
 public:
  /// Fails when a pattern can't be made into a matcher, or the patterns are too large to match.
  static Result<GlobSet> Compile(const std::vector<GlobPattern>& patterns,
                                 const System& sys = System::Current());
  /// The set of the one pattern "**/*" + suffix (suffix holding no "*", separator or byte that
  /// needs escaping), which matches exactly the paths that end with suffix: answered by comparing
  /// the end, with no matcher to compile.
  static GlobSet EndingWith(std::string_view suffix, const System& sys = System::Current());

  enum class Match { kNo, kYes, kOutOfMemory };
  /// Whether the part of a path below its walk root matches any of the patterns; kOutOfMemory
  /// when matching it needs more memory than the matcher may take. Safe to call from several
  /// threads at once.
  Match Matches(std::string_view below) const;
  /// Whether the paths in the directory dir (the part below the walk root, with the "/" that
  /// ends it; empty for the root) match exactly when their last element alone does: when every
  /// pattern is by_name and dir holds none of their required bytes. Then Matches(name) answers
  /// for dir + name, at the cost of the name's bytes.
  bool ByName(std::string_view dir) const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

/// The walk root of a directory taken as it is: cleaned, with "/" between levels.
std::string GlobWalkRoot(std::string_view dir, const System& sys = System::Current());

/// Where the part below root (a GlobWalkRoot) begins in the paths a walk from root writes: they
/// begin with root and a "/", except below "." (left out) and "/" (its own "/").
std::size_t GlobBelowOffset(const std::string& root);

}  // namespace quenlow::pass
