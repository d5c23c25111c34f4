#include "pass/disk.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>

#include "base/path.h"
#include "base/unicode.h"
#include "fuzzy/fuzzy.h"
#include "pass/walk.h"
#include "tests/testing.h"

namespace quenlow::pass {
namespace {

using testing::TempDir;
using List = std::vector<std::string>;

List Search(const std::vector<StoreDefinition>& stores, const std::string& query,
            const System& sys = System::Linux()) {
  DiskStore s(stores, sys);
  auto found = s.MatchDomain(query, {});
  EXPECT_TRUE(found.has_value()) << found.error().message;
  if (!found) return List{};
  EXPECT_EQ(found->total, found->entries.size());
  return found->entries;
}

// elems in their first order, each kept only at its first occurrence.
List Unique(const List& elems) {
  List out;
  for (const auto& e : elems) {
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

// The search done the plain way: each pattern walked on its own, the parent domains by recursion.
List SearchOnePatternAtATime(const std::vector<StoreDefinition>& stores, const std::string& d,
                             const System& sys) {
  List collected;
  for (const auto& s : stores) {
    for (const std::string& pattern :
         {s.path + "/**/" + d + "*/**/*.gpg", s.path + "/**/" + d + "*.gpg"}) {
      auto paths = Glob(pattern, sys);
      for (const std::string& path : *paths) {
        std::string rel = *Rel(s.path, path, sys);
        if (rel.ends_with(".gpg")) rel.resize(rel.size() - 4);
        collected.push_back(s.name + ":" + rel);
      }
    }
  }
  if (std::count(d.begin(), d.end(), '.') >= 2) {
    List parent = SearchOnePatternAtATime(stores, d.substr(d.find('.') + 1), sys);
    collected.insert(collected.end(), parent.begin(), parent.end());
  }
  List result = Unique(collected);
  std::sort(result.begin(), result.end());
  return result;
}

class DomainSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.File("default/example.com.gpg");
    dir.File("default/example.com/alice.gpg");
    dir.File("default/Shops/example.com/bob.gpg");
    dir.File("default/example.com.au/carol.gpg");
    dir.File("default/myexample.com.gpg");
    dir.File("default/login.example.com/dave.gpg");
    dir.File("default/.gpg-id", "KEYID\n");
    dir.File("default/example.com/notes.txt");
    dir.File("default/example.com/example.com.gpg");
    dir.File("default/a?b.gpg");
    dir.File("default/axb.gpg");
  }
  std::vector<StoreDefinition> stores() const { return {{"default", dir / "default"}}; }
  TempDir dir;
};

TEST_F(DomainSearch, FindsFilesAndDirectoriesNamedAfterTheDomain) {
  EXPECT_EQ(
      Search(stores(), "example.com"),
      (List{"default:Shops/example.com/bob", "default:example.com", "default:example.com.au/carol",
            "default:example.com/alice", "default:example.com/example.com"}));
}

TEST_F(DomainSearch, ParentDomains) {
  // login.example.com goes on to example.com; example.com does not go on to com.
  List login = Search(stores(), "login.example.com");
  EXPECT_EQ(login.front(), "default:Shops/example.com/bob");
  EXPECT_TRUE(std::find(login.begin(), login.end(), "default:login.example.com/dave") !=
              login.end());
  EXPECT_EQ(login.size(), 6u);
  EXPECT_EQ(Search(stores(), "www.login.example.com"), login);
  EXPECT_EQ(Search(stores(), "com"), List{});
}

TEST_F(DomainSearch, LongTextsCostTheirLengthOnly) {
  // 100,000 parent domains, all but the last few too long to match a name: the same entries as
  // the short domain, without a pattern for each parent.
  std::string dots;
  for (int i = 0; i < 100000; ++i) dots += "a.";
  EXPECT_EQ(Search(stores(), dots + "login.example.com"), Search(stores(), "login.example.com"));
  // A parent that is still short enough matches as it always did.
  dir.File("default/a.a.a.example.com.gpg");
  EXPECT_EQ(Search(stores(), dots + "example.com"),
            (List{"default:Shops/example.com/bob", "default:a.a.a.example.com",
                  "default:example.com", "default:example.com.au/carol",
                  "default:example.com/alice", "default:example.com/example.com"}));
  // Texts that are patterns of their own are held to a size.
  std::string levels;
  for (int i = 0; i < 1000; ++i) levels += "a./";
  DiskStore s(stores(), System::Linux());
  auto refused = s.MatchDomain(levels, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "glob: the patterns are too large to match");
  dir.File("default/a./Shops/example.com/eve.gpg");
  const std::string fits = levels.substr(0, 300) + "Shops/exam";
  EXPECT_EQ(Search(stores(), fits), List{"default:a./Shops/example.com/eve"});
  EXPECT_EQ(Search(stores(), fits), SearchOnePatternAtATime(stores(), fits, System::Linux()));
  // A star weighs five letters: levels that fit as letters are refused as stars.
  std::string letters, stars;
  for (int i = 0; i < 250; ++i) letters += "a./", stars += "*./";
  EXPECT_TRUE(s.MatchDomain(letters, {}).has_value());
  ASSERT_FALSE(s.MatchDomain(stars, {}).has_value());
  // Stars without a separator are one family however many parents they make, those longer than
  // a name left out.
  std::string starred;
  for (int i = 0; i < 100000; ++i) starred += "*.";
  EXPECT_EQ(Search(stores(), starred + "example.com"),
            Search(stores(), "*.*.*.*.*.*.*.example.com"));
  EXPECT_EQ(Search(stores(), "*.*.example.com"),
            SearchOnePatternAtATime(stores(), "*.*.example.com", System::Linux()));
}

TEST_F(DomainSearch, EdgeCases) {
  EXPECT_EQ(Search(stores(), "nothing.here"), List{});
  EXPECT_EQ(Search(stores(), "a?b"), List{"default:a?b"});
  EXPECT_EQ(Search(stores(), "a[x]b"), List{});
  // The text may span levels, at any depth.
  EXPECT_EQ(Search(stores(), "Shops/exam"), List{"default:Shops/example.com/bob"});
  // ".." in the text leaves only the directories right below the store.
  EXPECT_EQ(Search(stores(), "../Shops"), List{"default:Shops/example.com/bob"});
  EXPECT_EQ(Search(stores(), "x/../../default/a?b"), List{});
  // Everything ending in ".gpg", and nothing else.
  EXPECT_EQ(Search(stores(), "").size(), 9u);
}

TEST_F(DomainSearch, DirectoryNamedLikeAnEntry) {
  dir.Dir("default/web.org.gpg");
  EXPECT_EQ(Search(stores(), "web.org"), List{"default:web.org"});
}

TEST_F(DomainSearch, StoresAndLinks) {
  dir.File("work/example.com.gpg");
  dir.File("shared/example.com/team.gpg");
  dir.Link(dir / "shared/example.com", "work/linked");
  // Stores of one name give one identifier for one path; another name gives its own.
  List got = Search({{"default", dir / "default"},
                     {"w", dir / "work"},
                     {"w", dir / "work"},
                     {"default", dir / "work"}},
                    "example.com");
  EXPECT_EQ(std::count(got.begin(), got.end(), "default:example.com"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "w:example.com"), 1);
  // A directory reached directly and through a link is listed once for each path.
  EXPECT_EQ(Search({{"s", dir.path()}}, "team"),
            (List{"s:shared/example.com/team", "s:work/linked/team"}));
}

TEST_F(DomainSearch, TheStoresDirectoryIsTakenAsItIs) {
  // A store whose folder's name holds what a pattern would read as a wildcard or a variable:
  // only what lies in it is listed.
  dir.File("st/a*b/in.gpg");
  dir.File("st/aXb/out.gpg");
  dir.File("st/$QT_UP/in.gpg");
  dir.File("st/~/in.gpg");
  dir.File("st/outside.gpg");
  testing::ScopedEnv up("QT_UP", "..");
  for (const char* folder : {"a*b", "$QT_UP", "~"}) {
    EXPECT_EQ(Search({{"s", dir / "st/" + folder}}, ""), List{"s:in"}) << folder;
  }
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((dir / "st").c_str()), 0);
  const List relative = Search({{"s", "~"}}, "");
  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
  EXPECT_EQ(relative, List{"s:in"}) << "a relative store named ~ is no home directory";
}

TEST_F(DomainSearch, BySystem) {
  EXPECT_EQ(Search(stores(), "EXAMPLE.COM", System::Linux()), List{});
  EXPECT_EQ(Search(stores(), "EXAMPLE.COM", System::FreeBSD()), List{});
  EXPECT_EQ(Search(stores(), "EXAMPLE.COM", System::MacOS()), Search(stores(), "example.com"));
  EXPECT_EQ(Search(stores(), "EXAMPLE.COM", System::Windows()),
            (List{"default:Shops\\example.com\\bob", "default:example.com",
                  "default:example.com.au\\carol", "default:example.com\\alice",
                  "default:example.com\\example.com"}));
  EXPECT_EQ(Search(stores(), "shops\\exam", System::Windows()),
            List{"default:Shops\\example.com\\bob"});
  EXPECT_EQ(Search(stores(), "Shops\\exam", System::Linux()), List{});
}

TEST(DomainSearchEquivalence, OneWalkPerStoreGivesThePerPatternResult) {
  std::mt19937 rng(20261230);
  const std::vector<std::string> names{
      "example.com", "login.example.com", "example.org", "a.b.c.d", "b.c.d", "mail", "Shop", "x?y",
      "c.d",         "example.com.au",    "..",          "é.fr"};
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  for (int round = 0; round < 8; ++round) {
    TempDir dir;
    std::vector<StoreDefinition> stores;
    for (int s = 0; s < 3; ++s) {
      std::string root = "store" + std::to_string(s);
      stores.push_back({s == 2 ? "store0" : root, dir / root});
      for (int f = 0; f < 40; ++f) {
        std::string path = root;
        for (int depth = static_cast<int>(rng() % 4); depth > 0; --depth) {
          std::string n = pick(names);
          path += "/" + (n == ".." ? "up" : n);
        }
        std::string leaf = pick(names);
        path += "/" + (leaf == ".." ? "leaf" : leaf) + (rng() % 5 ? ".gpg" : ".txt");
        if (!std::filesystem::is_directory(dir / path)) dir.File(path);
      }
    }
    dir.Link(dir / "store1", "store0/link-to-1");
    for (const std::string& q :
         {std::string(""), std::string("a.b.c.d"), std::string("www.login.example.com"),
          std::string("example"), std::string("../mail"), std::string("Shop/ex"),
          std::string("www.LOGIN.Example.COM"), std::string("z.y.x.a.b.c.d"),
          std::string("q.\xC3\x89.fr"), std::string("a.?.x?y"), std::string("a.b.c.d*"),
          std::string("*.b.c.d"), std::string("a*.b.c*"), std::string("x.c*.*"),
          std::string("*.*.*"), std::string("a.b**.c.d"), pick(names) + "." + pick(names),
          pick(names), pick(names) + "/" + pick(names)}) {
      for (const System* sys : {&System::Linux(), &System::MacOS(), &System::Windows()}) {
        EXPECT_EQ(Search(stores, q, *sys), SearchOnePatternAtATime(stores, q, *sys))
            << "query " << q << " on " << sys->name;
      }
    }
  }
}

// Quotes and a comma around each identifier, and one byte more for each character a reply
// escapes: a cost that, like the reply's, differs from the length.
std::size_t QuotedCost(std::string_view id) {
  return id.size() + 3 + static_cast<std::size_t>(std::count_if(id.begin(), id.end(), [](char c) {
           return c == '"' || c == '\\' || c == '<';
         }));
}

// A list the straightforward way: every pattern globbed on its own, made into identifiers, sorted,
// repeats dropped (SearchOnePatternAtATime), and ranked when there is a query.
List StraightforwardList(const std::vector<StoreDefinition>& stores, const std::string& text,
                         const std::optional<std::string>& query) {
  List ids = SearchOnePatternAtATime(stores, text, System::Linux());
  if (query) {
    List texts;
    for (const std::string& id : ids) texts.push_back(id.substr(id.find(':') + 1));
    List ranked;
    for (const fuzzy::Match& m : fuzzy::Find(*query, texts))
      ranked.push_back(ids[static_cast<std::size_t>(m.index)]);
    ids = std::move(ranked);
  }
  return ids;
}

// The list cut at the first entry that does not fit the budget.
Listing Cut(const List& ids, const ListBudget& budget) {
  Listing want{{}, ids.size()};
  std::size_t used = 0;
  for (const std::string& id : ids) {
    const std::size_t cost = budget.cost != nullptr ? budget.cost(id) : id.size();
    if (cost > budget.bytes - used) break;
    used += cost;
    want.entries.push_back(id);
  }
  return want;
}

TEST(StreamedListing, EqualsTheStraightforwardOne) {
  std::mt19937 rng(31);
  const std::vector<std::string> names{"github.com", "gitlab.com", "mail",
                                       "Work",       "a\"b",       "x<y",
                                       "login",      "bank",       "long-" + std::string(200, 'n')};
  auto pick = [&] { return names[rng() % names.size()]; };
  for (int round = 0; round < 2; ++round) {
    TempDir dir;
    std::vector<StoreDefinition> stores{
        {"one", dir / "one"}, {"two", dir / "two"}, {"one", dir / "three"}};
    // Wide and deep enough for the walk to fan out and for batches of directories to wait.
    for (int f = 0; f < 3000; ++f) {
      std::string path = std::vector<std::string>{"one", "two", "three"}[rng() % 3];
      for (int depth = static_cast<int>(rng() % 3); depth > 0; --depth) path += "/" + pick();
      path +=
          "/d" + std::to_string(rng() % 400) + "/" + pick() + std::to_string(rng() % 5) + ".gpg";
      if (!std::filesystem::is_directory(dir / path)) dir.File(path);
    }
    dir.Link(dir / "two", "one/two-again");
    dir.Link(dir / "one", "three/one-again");  // the same entries under the other store "one"
    for (const std::string& text :
         {std::string(""), std::string("github.com"), std::string("d1")}) {
      for (const std::optional<std::string>& query :
           {std::optional<std::string>(), std::optional<std::string>("gthb"),
            std::optional<std::string>("mail"), std::optional<std::string>("l")}) {
        if (query && !text.empty()) continue;  // a fuzzy search ranks every entry
        const List all = StraightforwardList(stores, text, query);
        for (const ListBudget& budget : {ListBudget{}, ListBudget{5000, &QuotedCost},
                                         ListBudget{40000, &QuotedCost}, ListBudget{0, nullptr}}) {
          const Listing want = Cut(all, budget);
          for (std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
            DiskStore disk(stores, System::Linux());
            disk.set_max_threads(threads);
            auto got = query ? disk.Search(*query, true, budget) : disk.MatchDomain(text, budget);
            ASSERT_TRUE(got.has_value()) << got.error().message;
            ASSERT_EQ(got->entries, want.entries)
                << "text " << text << ", query " << query.value_or("none") << ", budget "
                << budget.bytes << ", threads " << threads;
            if (got->total_is_lower_bound) {
              // Folders that could hold only entries after the cut were not walked: what was
              // walked is counted, the cut entry among it.
              EXPECT_GT(got->total, got->entries.size());
              EXPECT_LE(got->total, want.total);
            } else {
              // Repeats beyond the cut may count twice; the whole list's length otherwise.
              EXPECT_GE(got->total, want.total);
              if (got->entries.size() == want.total) {
                EXPECT_EQ(got->total, want.total);
              }
            }
            // A list in byte order cut short leaves folders unwalked; a ranked one can't.
            if (query || got->entries.size() == want.total) {
              EXPECT_FALSE(got->total_is_lower_bound);
            } else if (threads == 1 && budget.bytes == 5000) {
              EXPECT_TRUE(got->total_is_lower_bound) << text;
            }
          }
        }
      }
    }
  }
}

TEST(StreamedListing, StoresSharingAFolderListWhatEachWouldOnItsOwn) {
  // One walk serves every store that names the folder; its entries come under each name, in
  // the order the names make, names that are prefixes of others and names with ":" among them.
  TempDir dir;
  for (const char* entry : {"+a", "9", ";x", "Zed", "mail", "site.example.com/alice", "x/gmail",
                            "x-/mail", "\xC3\xA9t\xC3\xA9"}) {
    for (int i = 0; i < 40; ++i)
      dir.File("shared/" + std::string(entry) + std::to_string(i) + ".gpg");
  }
  dir.File("other/mail.gpg");
  dir.Link(dir / "shared", "alias");  // resolved as the request's stores are: the same folder
  std::vector<StoreDefinition> stores;
  for (const char* name : {"x", "b", "x-", "a", "x:", "x:y", "a", "\xC3\xA9", "w:x", ";"})
    stores.push_back({name, dir / "shared"});
  stores.push_back({"x0", dir / "alias"});
  stores.insert(stores.begin() + 3, StoreDefinition{"mid", dir / "other"});
  for (const std::string& text : {std::string(""), std::string("example.com")}) {
    for (const std::optional<std::string>& query :
         {std::optional<std::string>(), std::optional<std::string>("mail"),
          std::optional<std::string>("x")}) {
      if (query && !text.empty()) continue;
      const List all = StraightforwardList(stores, text, query);
      for (const ListBudget& budget :
           {ListBudget{}, ListBudget{2000, &QuotedCost}, ListBudget{9000, &QuotedCost}}) {
        DiskStore disk(stores, System::Linux());
        auto got = query ? disk.Search(*query, true, budget) : disk.MatchDomain(text, budget);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        const Listing want = Cut(all, budget);
        EXPECT_EQ(got->entries, want.entries)
            << "text " << text << ", query " << query.value_or("none") << ", budget "
            << budget.bytes;
        if (!got->total_is_lower_bound) {
          EXPECT_EQ(got->total, want.total) << budget.bytes;
        }
      }
    }
  }
}

class EntryLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.File("one/example.com/alice.gpg", "one");
    dir.File("one/a:b.gpg", "colon");
    dir.File("one/.gpg", "empty name");
    dir.File("one/alice.gpg", "top");
    dir.File("two/only-in-two.gpg", "two");
    dir.File("two/example.com/alice.gpg", "second");
    dir.File("outside.gpg", "outside");
    dir.File("elsewhere/linked.gpg", "through a link");
    dir.Link(dir / "elsewhere/linked.gpg", "one/link.gpg");
    dir.File("odd/x.gpg");
  }
  // The content of the entry's file, or the error's message.
  std::string OpenEntry(const std::string& item, const System& sys = System::Linux()) {
    DiskStore s({{"default", dir / "one"}, {"default", dir / "two"}, {"w:x", dir / "odd"}}, sys);
    auto f = s.Open(item);
    if (!f) return "error: " + f.error().message;
    char buf[64];
    auto n = (*f)->Read(buf);
    return std::string(buf, *n);
  }
  TempDir dir;
};

TEST_F(EntryLookup, Rules) {
  struct Case {
    std::string item, want;
  };
  const std::string missing = "error: Unable to find the item on disk";
  const Case cases[] = {
      {"default:example.com/alice", "one"},
      {"default:a:b", "colon"},
      {"default:", "empty name"},
      {"default:/alice", "top"},
      {"default:x/../alice", "top"},
      {"default:only-in-two", "two"},
      {"default:link", "through a link"},
      {"default:../outside", missing},
      {"default:example.com/../../outside", missing},
      {"Default:alice", missing},
      {"default", missing},
      {"alice", missing},
      {"default:nothing", missing},
      {"w:x:x", missing},  // a store whose name holds ":" can't be chosen
      {"default:example.com\\alice", missing},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenEntry(c.item), c.want) << c.item;
  // A NUL byte would make the system open a shorter path than the one checked.
  EXPECT_EQ(OpenEntry(std::string("default:alice\0x", 15)),
            "error: open " + dir / "one/alice" + std::string("\0x.gpg: Invalid argument", 24));
}

TEST_F(EntryLookup, OtherFailuresStopTheLookup) {
  // A path through a file: not "missing", so the next store is not tried.
  dir.File("two/plain/x.gpg", "two");
  dir.File("one/plain", "a file");
  EXPECT_EQ(OpenEntry("default:plain/x"),
            "error: open " + dir / "one/plain/x.gpg" + ": Not a directory");

  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "one/example.com/alice.gpg").c_str(), 0);
  std::string got =
      testing::RunUnprivileged([&] { return OpenEntry("default:example.com/alice"); });
  EXPECT_EQ(got, "error: open " + dir / "one/example.com/alice.gpg" + ": Permission denied");
}

TEST_F(EntryLookup, NamesThatAreNotUtf8OpenAsListed) {
  dir.File("one/only\xFE.gpg", "only");
  dir.File("one/d\xFF\xFE/y.gpg", "nested");
  dir.File("one/x\xFF.gpg", "first");
  dir.File("one/x\xFE.gpg", "second");
  dir.File("one/real\xEF\xBF\xBD.gpg", "a name that holds U+FFFD itself");
  // Each identifier as the reply writes it, with U+FFFD for every byte that is not UTF-8.
  DiskStore s({{"default", dir / "one"}}, System::Linux());
  auto listing = s.MatchDomain("", {});
  ASSERT_TRUE(listing.has_value());
  const List* listed_ids = &listing->entries;
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string id, want;
    bool listed;
  };
  const Case cases[] = {
      {"default:only" + fffd, "only", true},
      {"default:d" + fffd + fffd + "/y", "nested", true},
      {"default:real" + fffd, "a name that holds U+FFFD itself", true},
      {"default:nothing" + fffd, "error: Unable to find the item on disk", false},
      {"default:x" + fffd,
       "error: 2 files in " + dir / "one" + " have names that read as \"x" + fffd +
           ".gpg\": their bytes that are not UTF-8 differ, so the item names none of them",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenEntry(c.id), c.want) << c.id;
    const bool listed = std::any_of(listed_ids->begin(), listed_ids->end(),
                                    [&](const std::string& l) { return ToValidUtf8(l) == c.id; });
    EXPECT_EQ(listed, c.listed) << c.id;
  }
}

TEST_F(EntryLookup, NamesThatReadAlikeOnTheWayCostNothingUnlessBothLeadToTheEntry) {
  // Two folders whose names read alike; only one holds the entry.
  dir.File("one/d\xFF/other.gpg", "beside");
  dir.File("one/d\xFE/y.gpg", "the one");
  dir.File("one/e\xFF/z.gpg", "first");
  dir.File("one/e\xFE/z.gpg", "second");
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(OpenEntry("default:d" + fffd + "/y"), "the one");
  EXPECT_EQ(OpenEntry("default:d" + fffd + "/other"), "beside");
  EXPECT_EQ(OpenEntry("default:e" + fffd + "/z"),
            "error: 2 files in " + dir / "one" + " have paths that read as \"e" + fffd +
                "/z.gpg\": their bytes that are not UTF-8 differ, so the item names none of them");
}

TEST_F(EntryLookup, OnlyRegularFilesAreEntries) {
  // Each would make a reader wait forever, or read another process's stream; none is opened,
  // and opening never blocks (a FIFO without a writer included).
  dir.Link("/dev/zero", "one/zero.gpg");
  dir.Link("/dev/stdin", "one/stdin.gpg");
  dir.Dir("one/folder.gpg");
  ASSERT_EQ(::mkfifo((dir / "one/fifo.gpg").c_str(), 0600), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socket_path = dir / "one/socket.gpg";
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  socket_path.copy(addr.sun_path, socket_path.size());
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"zero", "not a regular file"},          {"stdin", "not a regular file"},
      {"folder", "not a regular file"},        {"fifo", "not a regular file"},
      {"socket", "No such device or address"},  // the system itself opens no socket
  };
  for (const auto& [name, why] : cases) {
    EXPECT_EQ(OpenEntry(std::string("default:") + name),
              "error: open " + dir / "one/" + name + ".gpg: " + why)
        << name;
  }
  ::close(sock);
}

}  // namespace
}  // namespace quenlow::pass
