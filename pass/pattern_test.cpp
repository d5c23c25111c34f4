#include "pass/pattern.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace quenlow::pass {
namespace {

TEST(CompileGlob, RootIsFixedBeforeCleaning) {
  struct Case {
    std::string pattern, root, regex;
  };
  // The expression is written below the root, which every path of the walk begins with.
  const Case cases[] = {
      {"/s/**/ex*.gpg", "/s", "(.*/)?ex[^/]*\\x{2e}gpg"},
      {"/s/**/../x*/**/*.gpg", "/s", "x[^/]*/(.*/)?[^/]*\\x{2e}gpg"},
      // Lifted above its root by cleaning: it matches no path of the walk.
      {"/s/**/../../x*.gpg", "/s", "\\b\\B"},
      // A "*" that ends the text joins the next one into "**".
      {"/s//./**/a**/**/*.gpg", "/s", "(.*/)?a(.*/)?(.*/)?[^/]*\\x{2e}gpg"},
      {"/s/**/a**.gpg", "/s", "(.*/)?a[^/]*[^/]*\\x{2e}gpg"},
      {"s/**/a?[b]*", "s", "(.*/)?a\\x{3f}\\x{5b}b\\x{5d}[^/]*"},
      {"./**/x*", ".", "(.*/)?x[^/]*"},
      {"/**/x*", "/", "(.*/)?x[^/]*"},
      {"/s/**/\xC3\xA9\xE2\x82\xAC*", "/s", "(.*/)?\\x{c3}\\x{a9}\\x{e2}\\x{82}\\x{ac}[^/]*"},
  };
  for (const auto& c : cases) {
    GlobPattern g = CompileGlob(c.pattern, System::Linux());
    EXPECT_EQ(g.root, c.root) << c.pattern;
    EXPECT_EQ(g.regex, c.regex) << c.pattern;
  }
  // Ignoring case, characters above U+00FF stand for themselves; the backslash separates.
  GlobPattern w = CompileGlob("C:\\s\\**/\xC3\xA9\xE2\x82\xAC*", System::Windows());
  EXPECT_EQ(w.root, "C:/s");
  EXPECT_EQ(w.regex, "(.*/)?\\x{e9}\xE2\x82\xAC[^/]*");
}

TEST(CompileGlob, ElementSubstitutions) {
  // The variables come in as a value: the process's own are never read.
  const std::map<std::string, std::string> set{{"HOME", "/home/u"},
                                               {"USERPROFILE", "C:\\Users\\u"},
                                               {"QT_VAR", "(\"/v/w\")"},
                                               {"(QT_VAR)", "/p"}};
  const GlobVariables vars = [&](const std::string& name) -> std::optional<std::string> {
    auto found = set.find(name);
    if (found == set.end()) return std::nullopt;
    return found->second;
  };
  auto root = [&](std::string_view pattern, const System& sys = System::Linux()) {
    return CompileGlob(pattern, sys, vars).root;
  };
  EXPECT_EQ(root("~/s/**/x*"), "/home/u/s");
  EXPECT_EQ(root("~/s/**/x*", System::Windows()), "C:/Users/u/s");
  EXPECT_EQ(root("s/~/**/x*"), "s/~");
  EXPECT_EQ(root("/s/$QT_VAR/**"), "/s/v/w");
  EXPECT_EQ(root("/s/$(QT_VAR)/**"), "/s/p");
  EXPECT_EQ(root("/s/$QT_UNSET/**"), "/s");
  EXPECT_EQ(root("/s/x$QT_VAR/**"), "/s/x$QT_VAR");
  EXPECT_EQ(root("/s/$Q/**"), "/s/$Q");
  // Without variables, every one is unset.
  EXPECT_EQ(CompileGlob("/s/$QT_VAR/**", System::Linux()).root, "/s");
  // A variable element of the text moves what is matched, not where the walk starts.
  EXPECT_EQ(CompileGlob("/s/**/$QT_VAR/x*", System::Linux(), vars).regex, "(.*/)?v/w/x[^/]*");
}

}  // namespace
}  // namespace quenlow::pass

namespace quenlow::pass {
namespace {

TEST(GlobSet, EndingWithAnswersAsTheCompiledPatternDoes) {
  const std::string paths[] = {
      "a.gpg",         "site/user.gpg",
      ".gpg",          "a/.gpg",
      "a.gpg/b",       "a.gpg/",
      "a.GPG",         "a.Gpg",
      "a.gpgx",        "gpg",
      "a.gp",          "",
      "deep/er/x.gpg", "line\nfeed.gpg",
      "caf\xe9.gpg",   "caf\xc3\xa9.gpg",
      "\xff\xfe.GPG",  ".hidden/x.gpg",
      "a..gpg",        "a/b/c.gpg.gpg",
  };
  for (const System* sys : {&System::Linux(), &System::Windows(), &System::MacOS()}) {
    auto compiled = GlobSet::Compile({CompileGlobBelow("/s", "**/*.gpg", *sys)}, *sys);
    ASSERT_TRUE(compiled) << compiled.error().message;
    const GlobSet ending = GlobSet::EndingWith(".gpg", *sys);
    for (const std::string& p : paths) {
      EXPECT_EQ(ending.Matches(p), compiled->Matches(p)) << sys->name << ": " << p;
    }
  }
}

}  // namespace
}  // namespace quenlow::pass
