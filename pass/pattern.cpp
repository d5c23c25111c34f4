#include "pass/pattern.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/hex.h"
#include "base/path.h"
#include "base/unicode.h"

namespace quenlow::pass {
namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

std::vector<std::string> SplitElements(std::string_view pattern, const System& sys) {
  std::vector<std::string> elems(1);
  for (char c : pattern) {
    if (sys.IsSeparator(c)) {
      elems.emplace_back();
    } else {
      elems.back().push_back(c);
    }
  }
  return elems;
}

// "$NAME" (or "$(NAME)" when parenthesised is set) naming a whole element gives NAME.
std::optional<std::string> VariableName(std::string_view e) {
  if (e.size() < 3 || e[0] != '$') return std::nullopt;
  std::string_view name = e.substr(1);
  bool parens = name.front() == '(' && name.back() == ')';
  std::string_view inner = parens ? name.substr(1, name.size() - 2) : name;
  if (inner.size() < 2 || !IsAsciiLetter(static_cast<unsigned char>(inner[0]))) return std::nullopt;
  for (char c : inner.substr(1)) {
    if (!IsAsciiAlnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
  }
  return std::string(name);  // looked up with its parentheses, if it has them
}

std::string Trim(std::string s, std::string_view chars) {
  auto start = s.find_first_not_of(chars);
  if (start == std::string::npos) return "";
  auto end = s.find_last_not_of(chars);
  return s.substr(start, end - start + 1);
}

// The value of the variable name: empty when it is unset, or when there are no variables.
std::string Lookup(const GlobVariables& vars, const std::string& name) {
  return vars ? vars(name).value_or("") : "";
}

// Substitutes the elements; at_start says whether the first of them begins the pattern, where
// "~" stands for the home directory.
void Substitute(std::vector<std::string>& elems, const System& sys, const GlobVariables& vars,
                bool at_start = true) {
  for (std::size_t i = 0; i < elems.size(); ++i) {
    std::string& e = elems[i];
    if (i == 0 && at_start && e == "~") {
      e = Lookup(vars, std::string(sys.tilde_variable));
    } else if (auto name = VariableName(e)) {
      e = Trim(Trim(Lookup(vars, *name), "()"), "\"");
    }
  }
}

// Cleans a "/"-separated path by the system's rules, keeping "/" between its levels.
std::string CleanSlashed(const std::string& path, const System& sys) {
  std::string c = Clean(path, sys);
  if (sys.windows_paths) std::replace(c.begin(), c.end(), '\\', '/');
  return c;
}

std::string JoinSlashed(const std::vector<std::string>& elems, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s.push_back('/');
    s += elems[i];
  }
  // A pattern that began with a separator keeps its root.
  if (s.empty() && n > 0) s.assign(1, '/');
  return s;
}

void AppendEscaped(std::string& re, char32_t c) {
  re += "\\x{";
  if (c > 0xFF) re.push_back(kHexDigits[(c >> 8) & 15]);
  re.push_back(kHexDigits[(c >> 4) & 15]);
  re.push_back(kHexDigits[c & 15]);
  re.push_back('}');
}

// The anchored expression for a cleaned pattern. Matching exactly, each byte is one character (RE2
// reads the expression and the paths as Latin-1), so every byte of a name matches "[^/]*" and an
// escaped byte only itself; ignoring case, the expression is UTF-8 so that case folding covers
// every letter.
std::string Translate(std::string_view p, bool utf8) {
  std::string re;
  re.reserve(p.size() * 2);
  for (std::size_t i = 0; i < p.size();) {
    if (p.compare(i, 3, "**/") == 0) {
      re += "(.*/)?";
      i += 3;
      continue;
    }
    auto b = static_cast<unsigned char>(p[i]);
    if (b == '*') {
      re += "[^/]*";
      ++i;
    } else if (b == '/' || IsAsciiAlnum(b)) {
      re.push_back(static_cast<char>(b));
      ++i;
    } else if (!utf8 || b < 0x80) {
      AppendEscaped(re, b);
      ++i;
    } else {
      Decoded d = DecodeRune(p.substr(i));
      if (d.rune > 0xFF) {
        AppendRune(re, d.rune);
      } else {
        AppendEscaped(re, d.rune);
      }
      i += d.size;
    }
  }
  return re;
}

// An expression that matches no path at all (no place is a word boundary and none at once): for a
// pattern that cleaning lifts above its root.
constexpr char kMatchesNothing[] = "\\b\\B";

RE2::Options MatchOptions(const System& sys) {
  RE2::Options o;
  o.set_encoding(sys.case_insensitive ? RE2::Options::EncodingUTF8 : RE2::Options::EncodingLatin1);
  o.set_case_sensitive(!sys.case_insensitive);
  o.set_dot_nl(true);  // names may hold line feeds
  o.set_log_errors(false);
  o.set_max_mem(64 << 20);
  return o;
}

// The walk root and the cleaned, substituted pattern.
std::pair<std::string, std::string> Prepare(std::string_view pattern, const System& sys,
                                            const GlobVariables& vars) {
  std::vector<std::string> elems = SplitElements(pattern, sys);
  Substitute(elems, sys, vars);
  std::size_t wild = 0;
  while (wild < elems.size() && elems[wild].find('*') == std::string::npos) ++wild;
  return {CleanSlashed(JoinSlashed(elems, wild), sys),
          CleanSlashed(JoinSlashed(elems, elems.size()), sys)};
}

// The walk root root as it is, and the cleaned, substituted pattern rel below it.
std::pair<std::string, std::string> PrepareBelow(std::string_view root, std::string_view rel,
                                                 const System& sys, const GlobVariables& vars) {
  std::vector<std::string> elems = SplitElements(rel, sys);
  Substitute(elems, sys, vars, false);
  std::string walk_root = CleanSlashed(std::string(root), sys);
  return {std::move(walk_root), CleanSlashed(JoinSlashed(elems, elems.size()), sys)};
}

// The part of a cleaned pattern, or of a path, below the walk root; nothing when it lies outside
// the root (a pattern that cleaning lifted out of it).
std::optional<std::string_view> BelowRoot(std::string_view cleaned, const std::string& root) {
  if (root == ".") {
    if (cleaned == ".." || cleaned.starts_with("../") || cleaned.starts_with('/')) return {};
    return cleaned;
  }
  const std::size_t prefix = GlobBelowOffset(root);
  if (cleaned.size() < prefix || !cleaned.starts_with(root) ||
      (!root.ends_with('/') && cleaned[root.size()] != '/')) {
    return std::nullopt;
  }
  return cleaned.substr(prefix);
}

}  // namespace

GlobPattern CompileGlob(std::string_view pattern, const System& sys, const GlobVariables& vars) {
  auto [root, cleaned] = Prepare(pattern, sys, vars);
  const std::optional<std::string_view> below = BelowRoot(cleaned, root);
  std::string re = below ? Translate(*below, sys.case_insensitive) : kMatchesNothing;
  return GlobPattern{std::move(root), std::move(re), std::string(pattern)};
}

GlobPattern CompileGlobBelow(std::string_view root, std::string_view pattern, const System& sys,
                             const GlobVariables& vars) {
  auto [walk_root, cleaned] = PrepareBelow(root, pattern, sys, vars);
  // Cleaned on its own, the pattern leaves its root only by beginning with "..": then it would
  // have to match a ".." in a path, which no walk writes.
  std::string re = Translate(cleaned, sys.case_insensitive);
  std::string source(root);
  (source += '/') += pattern;
  return GlobPattern{std::move(walk_root), std::move(re), std::move(source)};
}

bool FitsGlobFamily(std::string_view text, const System& sys) {
  for (char c : text) {
    if (sys.IsSeparator(c)) return false;
  }
  return text.find("**") == std::string_view::npos;
}

GlobPattern CompileGlobFamily(std::string_view root, std::string_view head, std::string_view text,
                              const std::vector<std::size_t>& starts, std::string_view tail,
                              const System& sys, const GlobVariables& vars) {
  // Such a text inside the element that tail's "*" begins is untouched by substitution (the
  // element ends in "*") and cleaning (it is no "." or ".."), and is translated character by
  // character but for "**/", which can only form where it meets the tail: every member is the
  // pattern head + tail with its piece of text put in where the two meet.
  std::string joined(head);
  joined += tail;
  auto [walk_root, cleaned] = PrepareBelow(root, joined, sys, vars);
  std::string tail_slashed(tail);
  if (sys.windows_paths) std::replace(tail_slashed.begin(), tail_slashed.end(), '\\', '/');
  const std::string_view before =
      std::string_view(cleaned).substr(0, cleaned.size() - tail_slashed.size());
  // The suffixes from starts[0], starts[1], ... as nested optional groups: (?:(?:A)?B)?C matches
  // C, BC and ABC, so every piece of text is written once. A piece ends in "." (the next start
  // follows one), so none ends inside a character or a "**/".
  const bool utf8 = sys.case_insensitive;
  std::string re = Translate(before, utf8);
  for (std::size_t i = 1; i < starts.size(); ++i) re += "(?:";
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    re += Translate(text.substr(starts[i], starts[i + 1] - starts[i]), utf8);
    re += ")?";
  }
  // The last piece goes through the translation with the tail, so that a "*" that ends it and
  // the tail's "*/" are read as the "**/" they form.
  std::string last(text.substr(starts.back()));
  last += tail_slashed;
  re += Translate(last, utf8);
  std::string source(root);
  source += '/';
  source += head;
  source += text;
  source += tail;
  // Every member's text ends with the last piece, which is translated byte for byte but for its
  // "*"s: matching exactly, each run between them is in every path that matches.
  std::string_view required;
  if (!sys.case_insensitive) {
    for (std::string_view rest = text.substr(starts.back()); !rest.empty();) {
      const std::size_t star = std::min(rest.find('*'), rest.size());
      if (star > required.size()) required = rest.substr(0, star);
      rest.remove_prefix(std::min(star + 1, rest.size()));
    }
  }
  // Below "**/", the text's element is a directory's for a path that matches through its
  // directories (then they hold the required bytes), or the last element itself.
  const bool by_name = head == "**/" && !required.empty();
  return GlobPattern{std::move(walk_root), std::move(re), std::move(source), std::string(required),
                     by_name};
}

Result<bool> MatchGlob(std::string_view pattern, std::string_view path, const System& sys,
                       const GlobVariables& vars) {
  const GlobPattern g = CompileGlob(pattern, sys, vars);
  RE2 re(g.regex, MatchOptions(sys));
  if (!re.ok()) return Fail("glob " + std::string(pattern) + ": " + re.error());
  // The expression is written below the walk root, which the path must begin with.
  const std::optional<std::string_view> below = BelowRoot(path, g.root);
  if (!below) return false;
  return RE2::FullMatch(re2::StringPiece(below->data(), below->size()), re);
}

struct GlobSet::Impl {
  explicit Impl(const System& sys) : set(MatchOptions(sys), RE2::ANCHOR_BOTH) {}
  RE2::Set set;
  // When every pattern has required bytes: each distinct run, one of which a path must hold.
  std::vector<std::string> required;
  // For EndingWith: the suffix, and whether letter case is ignored (the matcher then reads paths
  // as UTF-8, and one that is not matches nothing).
  std::optional<std::string> suffix;
  bool fold = false;
  // Whether every pattern is by_name (and has required bytes).
  bool by_name = false;
};

bool GlobSet::ByName(std::string_view dir) const {
  if (impl_->suffix) return true;  // the end of a name is in the name
  return impl_->by_name &&
         std::none_of(impl_->required.begin(), impl_->required.end(),
                      [&](const std::string& r) { return dir.find(r) != std::string_view::npos; });
}

GlobSet GlobSet::EndingWith(std::string_view suffix, const System& sys) {
  auto impl = std::make_shared<Impl>(sys);
  impl->suffix = std::string(suffix);
  impl->fold = sys.case_insensitive;
  GlobSet set;
  set.impl_ = std::move(impl);
  return set;
}

GlobSet::Match GlobSet::Matches(std::string_view below) const {
  if (impl_->suffix) {
    const std::string& s = *impl_->suffix;
    if (below.size() < s.size()) return Match::kNo;
    const std::string_view end = below.substr(below.size() - s.size());
    if (!impl_->fold) return end == s ? Match::kYes : Match::kNo;
    // The suffix's letters fold to no letter but their ASCII other case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const bool same = std::equal(end.begin(), end.end(), s.begin(),
                                 [&](char a, char b) { return lower(a) == lower(b); });
    return same && IsValidUtf8(below) ? Match::kYes : Match::kNo;
  }
  if (!impl_->required.empty() &&
      std::none_of(impl_->required.begin(), impl_->required.end(),
                   [&](const std::string& r) { return below.find(r) != std::string_view::npos; })) {
    return Match::kNo;
  }
  RE2::Set::ErrorInfo info{};
  if (impl_->set.Match(re2::StringPiece(below.data(), below.size()), nullptr, &info)) {
    return Match::kYes;
  }
  return info.kind == RE2::Set::kNoError ? Match::kNo : Match::kOutOfMemory;
}

std::size_t GlobBelowOffset(const std::string& root) {
  if (root == ".") return 0;
  return root.ends_with('/') ? root.size() : root.size() + 1;
}

Result<GlobSet> GlobSet::Compile(const std::vector<GlobPattern>& patterns, const System& sys) {
  auto impl = std::make_shared<Impl>(sys);
  for (const GlobPattern& p : patterns) {
    std::string err;
    if (impl->set.Add(p.regex, &err) < 0) return Fail("glob " + p.source + ": " + err);
  }
  if (!impl->set.Compile()) return Fail(kPatternsTooLargeText, ErrorCode::kTooLarge);
  const bool all_required = std::all_of(patterns.begin(), patterns.end(),
                                        [](const GlobPattern& p) { return !p.required.empty(); });
  impl->by_name = all_required && std::all_of(patterns.begin(), patterns.end(),
                                              [](const GlobPattern& p) { return p.by_name; });
  for (const GlobPattern& p : patterns) {
    if (all_required && std::find(impl->required.begin(), impl->required.end(), p.required) ==
                            impl->required.end()) {
      impl->required.push_back(p.required);
    }
  }
  GlobSet set;
  set.impl_ = std::move(impl);
  return set;
}

std::string GlobWalkRoot(std::string_view dir, const System& sys) {
  return CleanSlashed(std::string(dir), sys);
}

}  // namespace quenlow::pass
