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

TEST(GlobSet, ByNameAnswersAsTheWholePathDoes) {
  // Texts as a domain search makes them: the text and its parents, from after each "." but the
  // last; stars among them.
  const struct {
    std::string text;
    std::vector<std::size_t> starts;
  } texts[] = {
      {"login.example.com", {0, 6}}, {"example.com", {0}},      {"ex*le.com", {0}},
      {"a.b.c.d", {0, 2, 4}},        {"*.example.com", {0, 2}},
  };
  const std::string dirs[] = {
      "",
      "example.com/",
      "work/example.com/",
      "work/my-example.com-old/",
      "a.b/",
      "c.d/",
      "xexample.com/",
      "login.example.com/",
      "deep/er/",
      "example.co/",
      "com/",
      "le.com/x/",
      "e/x/a/m/",
      "b.c.d/e/",
      "example.com.gpg/",
      "ex/ample.com/",
  };
  const std::string names[] = {"example.com.gpg", "alice.gpg",   "login.example.com.gpg",
                               "x.gpg",           "example.com", "c.d.gpg",
                               "exle.com.gpg",    ".gpg",        "example.comx.gpg"};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    std::vector<GlobPattern> patterns;
    for (std::string_view tail : {"*/**/*.gpg", "*.gpg"}) {
      patterns.push_back(CompileGlobFamily("/s", "**/", t.text, t.starts, tail));
    }
    auto set = GlobSet::Compile(patterns);
    ASSERT_TRUE(set) << set.error().message;
    int by_name = 0;
    for (const std::string& d : dirs) {
      if (!set->ByName(d)) continue;
      ++by_name;
      for (const std::string& n : names) {
        EXPECT_EQ(set->Matches(n), set->Matches(d + n)) << d << n;
      }
    }
    EXPECT_GT(by_name, 0) << "the name alone never answers";
    EXPECT_FALSE(set->ByName(std::string(t.text.substr(t.starts.back())) + "/"))
        << "a directory holding the text needs the whole path";
  }
  // A text with a separator matches through a directory whatever it holds: never by name.
  auto whole = GlobSet::Compile({CompileGlobBelow("/s", "**/a/b*.gpg")});
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->ByName(""));
  EXPECT_FALSE(whole->ByName("x/"));
}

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
