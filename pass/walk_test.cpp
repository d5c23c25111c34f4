#include "pass/walk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/testing.h"

namespace quenlow::pass {
namespace {

using testing::TempDir;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The matches of pattern below dir, relative to dir, sorted.
std::vector<std::string> GlobIn(const TempDir& dir, const std::string& pattern,
                                const System& sys = System::Linux()) {
  auto found = Glob(dir.path() + "/" + pattern, sys);
  EXPECT_TRUE(found.has_value());
  std::vector<std::string> rel;
  for (const auto& p : *found) {
    EXPECT_EQ(p.compare(0, dir.path().size() + 1, dir.path() + "/"), 0) << p;
    rel.push_back(p.substr(dir.path().size() + 1));
  }
  return Sorted(rel);
}

class GlobTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.File("a.gpg");
    dir.File(".hidden.gpg");
    dir.File("a?b.gpg");
    dir.File("axb.gpg");
    dir.File("caf\xE9.gpg");  // not UTF-8
    dir.File("line\nfeed.gpg");
    dir.File("d/e/f.gpg");
    dir.File("d/.dot/g.gpg");
    dir.Dir("match.gpg/inner");
    dir.File("elsewhere/t.gpg");
    dir.File("Upper/\xC3\x89t\xC3\xA9.gpg");  // "Été"
    dir.Link(dir / "elsewhere", "d/linked");
    dir.Link("../a.gpg", "d/file-link.gpg");
    dir.Link("nowhere", "d/broken.gpg");
    dir.Link("..", "d/e/loop");
  }
  TempDir dir;
};

TEST_F(GlobTree, MatchesEveryEntryOnce) {
  EXPECT_EQ(GlobIn(dir, "**/*.gpg"),
            (std::vector<std::string>{
                ".hidden.gpg", "Upper/\xC3\x89t\xC3\xA9.gpg", "a.gpg", "a?b.gpg", "axb.gpg",
                "caf\xE9.gpg", "d/.dot/g.gpg", "d/broken.gpg", "d/e/f.gpg", "d/file-link.gpg",
                "d/linked/t.gpg", "elsewhere/t.gpg", "line\nfeed.gpg", "match.gpg"}));
}

TEST_F(GlobTree, EveryOtherCharacterStandsForItself) {
  EXPECT_EQ(GlobIn(dir, "**/a?b*.gpg"), (std::vector<std::string>{"a?b.gpg"}));
  EXPECT_EQ(GlobIn(dir, "**/a[x]b*"), (std::vector<std::string>{}));
  EXPECT_EQ(GlobIn(dir, "**/caf\xE9*"), (std::vector<std::string>{"caf\xE9.gpg"}));
  EXPECT_EQ(GlobIn(dir, "**/d*/**/f.gpg"), (std::vector<std::string>{"d/e/f.gpg"}));
  // "**/" spans whole levels only: "e*" must begin a name.
  EXPECT_EQ(GlobIn(dir, "**/e*/**/*.gpg"),
            (std::vector<std::string>{"d/e/f.gpg", "elsewhere/t.gpg"}));
}

TEST_F(GlobTree, LetterCaseBySystem) {
  const std::vector<std::string> upper{"Upper/\xC3\x89t\xC3\xA9.gpg"};
  EXPECT_EQ(GlobIn(dir, "**/\xC3\xA9t\xC3\xA9*", System::Linux()), std::vector<std::string>{});
  EXPECT_EQ(GlobIn(dir, "**/\xC3\xA9T\xC3\xA9*", System::MacOS()), upper);
  EXPECT_EQ(GlobIn(dir, "**/\xC3\xA9T\xC3\xA9*", System::Windows()), upper);
  EXPECT_EQ(GlobIn(dir, "**/UPPER/**/*.GPG", System::Windows()), upper);
  EXPECT_EQ(GlobIn(dir, "**\\upper\\**\\*.gpg", System::Windows()), upper);
  EXPECT_EQ(GlobIn(dir, "**/upper/**/*", System::FreeBSD()), std::vector<std::string>{});
}

TEST_F(GlobTree, MissingRootsGiveNothing) {
  EXPECT_EQ(GlobIn(dir, "nope/**/*"), std::vector<std::string>{});
  EXPECT_EQ(GlobIn(dir, "a.gpg/**/*"), std::vector<std::string>{});
}

TEST_F(GlobTree, RelativeRootsAreWrittenAsGiven) {
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto in_d = Glob("d/**/f*", System::Linux());
  auto here = Glob("./**/f*.gpg", System::Linux());
  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
  EXPECT_EQ(Sorted(*in_d), (std::vector<std::string>{"d/e/f.gpg", "d/file-link.gpg"}));
  EXPECT_EQ(Sorted(*here), (std::vector<std::string>{"d/e/f.gpg", "d/file-link.gpg"}));
}

TEST(Glob, LinkCyclesAreNotEntered) {
  TempDir dir;
  dir.File("s/a/x.gpg");
  dir.File("s/b/y.gpg");
  dir.Link("..", "s/a/up");          // back to s
  dir.Link("../../s", "s/b/again");  // back to s by another way
  dir.Link("../b", "s/a/side");      // into a sibling: no cycle
  dir.Link(".", "s/self");
  EXPECT_EQ(GlobIn(dir, "s/**/*.gpg"),
            (std::vector<std::string>{"s/a/side/y.gpg", "s/a/x.gpg", "s/b/y.gpg"}));
}

TEST(Glob, ALinkToAFolderThatHoldsTheRootIsNotEntered) {
  TempDir dir;
  dir.File("s/a/x.gpg");
  dir.File("beside.gpg");
  dir.Link("..", "s/parent");  // the folder that holds the store
  dir.Link("/", "s/top");
  EXPECT_EQ(GlobIn(dir, "s/**/*.gpg"), (std::vector<std::string>{"s/a/x.gpg"}));
}

TEST(GlobWalk, WaysIntoFoldersReachedAgainHaveABudget) {
  // A lattice: every level holds two links to the next, so that the deepest folder can be
  // reached in 2^40 ways, though the store holds 41 folders.
  TempDir dir;
  constexpr int kLevels = 40;
  for (int i = 0; i <= kLevels; ++i) dir.File("s/l" + std::to_string(i) + "/e.gpg");
  for (int i = 0; i < kLevels; ++i) {
    for (const char* name : {"a", "b"}) {
      dir.Link("../l" + std::to_string(i + 1), "s/l" + std::to_string(i) + "/" + name);
    }
  }
  struct Count : PathSink {
    std::atomic<std::size_t> paths{0};
    std::size_t left_out = 0;
    std::unique_ptr<Lane> NewLane() override {
      struct L : Lane {
        Count& c;
        explicit L(Count& count) : c(count) {}
        void Take(std::string_view) override { c.paths.fetch_add(1); }
      };
      return std::make_unique<L>(*this);
    }
    void LeftOut(std::size_t ways) override { left_out += ways; }
  };
  for (std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
    Count count;
    ASSERT_TRUE(GlobEach({CompileGlob(dir / "s/**/*.gpg", System::Linux())}, count, System::Linux(),
                         threads)
                    .has_value());
    // Each of the 41 entries at least once; in all a few thousand ways, not 2^40.
    EXPECT_GE(count.paths.load(), 41u) << threads;
    EXPECT_LT(count.paths.load(), 20000u) << threads;
    EXPECT_GT(count.left_out, 0u) << threads;
  }
  // A few aliases cost nothing: every way is walked and none is left out.
  TempDir few;
  for (int i = 0; i < 50; ++i) few.File("s/shared/d" + std::to_string(i) + "/e.gpg");
  for (const char* alias : {"s/one", "s/two", "s/three"}) few.Link("shared", alias);
  Count aliases;
  ASSERT_TRUE(GlobEach({CompileGlob(few / "s/**/*.gpg", System::Linux())}, aliases, System::Linux())
                  .has_value());
  EXPECT_EQ(aliases.paths.load(), 200u);
  EXPECT_EQ(aliases.left_out, 0u);
}

TEST(Glob, DirectoriesThatAreTheirOwnAncestorsAreNotEntered) {
  // A bind mount makes a directory appear inside itself without any link: the walk must not
  // follow it down for ever.
  TempDir dir;
  dir.File("s/a/x.gpg");
  dir.Dir("s/a/mirror");
  auto found = testing::RunInMountNamespace([&] {
    if (::mount((dir / "s").c_str(), (dir / "s/a/mirror").c_str(), nullptr, MS_BIND, nullptr) !=
        0) {
      return std::string("mount failed");
    }
    std::string out;
    for (const auto& p : GlobIn(dir, "s/**/*")) out += p + "\n";
    return out;
  });
  if (!found) GTEST_SKIP() << "no mount namespace on this system";
  EXPECT_EQ(*found, "s/a\ns/a/mirror\ns/a/x.gpg\n");
}

TEST(Glob, UnreadableDirectoriesAreSkipped) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  for (const char* d : {"a", "b", "c", "d", "e"}) dir.File(std::string(d) + "/in.gpg");
  dir.File("b/locked/secret.gpg");
  ::chmod((dir / "b/locked").c_str(), 0);
  ::chmod((dir / "c").c_str(), 0311);  // can be entered, not listed
  // Every run, as a user that permissions bind, finds the same entries.
  for (int run = 0; run < 3; ++run) {
    std::string found = testing::RunUnprivileged([&] {
      std::string out;
      for (const auto& p : GlobIn(dir, "**/*.gpg")) out += p + "\n";
      return out;
    });
    EXPECT_EQ(found, "a/in.gpg\nb/in.gpg\nd/in.gpg\ne/in.gpg\n");
  }
}

TEST(Glob, ManyPatternsInOneWalkGiveTheUnionOfOneWalkEach) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) {
    dir.File("s/d" + std::to_string(i % 17) + "/e" + std::to_string(i % 5) + "/n" +
             std::to_string(i) + (i % 3 ? ".gpg" : ".txt"));
  }
  const std::vector<std::string> patterns{
      dir / "s/**/d1*/**/*.gpg",    dir / "s/**/n1*.gpg", dir / "s/**/e*",
      dir / "s/**/../d2*/**/*.gpg", dir / "s/**/*",       dir / "other/**/*"};
  // Every subset of these against the union of the single globs.
  for (unsigned mask = 1; mask < (1u << patterns.size()); ++mask) {
    std::vector<std::string> chosen, expected;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (!(mask & (1u << i))) continue;
      chosen.push_back(patterns[i]);
      auto one = Glob(patterns[i], System::Linux());
      ASSERT_TRUE(one.has_value());
      expected.insert(expected.end(), one->begin(), one->end());
    }
    expected = Sorted(expected);
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    auto together = GlobAny(chosen, System::Linux());
    ASSERT_TRUE(together.has_value());
    EXPECT_EQ(Sorted(*together), expected) << "patterns " << mask;
  }
  // Nested walk roots meet the same paths: each is given once.
  auto nested = GlobAny({dir / "s/**/*.gpg", dir / "s/d1/**/*.gpg"}, System::Linux());
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->size(), 200u);
}

TEST(GlobWalk, WideAndDeepTreesAreWalkedWhole) {
  // Directories with thousands of subdirectories, so that more wait than the walk lets wait and
  // the threads reading them walk some themselves; and a chain deeper than they nest. Every
  // thread count finds what a plain recursive listing finds.
  TempDir dir;
  std::vector<std::string> want;
  for (int wide = 0; wide < 3; ++wide) {
    for (int i = 0; i < (wide == 0 ? 6000 : 1000); ++i) {
      const std::string rel = "s/w" + std::to_string(wide) + "/d" + std::to_string(i) + "/e.gpg";
      dir.File(rel);
      want.push_back(dir / rel);
      want.push_back(dir / rel.substr(0, rel.size() - 6));  // its directory matches "**/*" too
    }
    want.push_back(dir / ("s/w" + std::to_string(wide)));
  }
  std::string deep = "s";
  for (int level = 0; level < 40; ++level) {
    deep += "/l" + std::to_string(level);
    want.push_back(dir / deep);
  }
  dir.File(deep + "/x.gpg");
  want.push_back(dir / (deep + "/x.gpg"));
  want = Sorted(want);
  for (std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
    struct Gather : PathSink {
      std::mutex mu;
      std::vector<std::string> paths;
      std::unique_ptr<Lane> NewLane() override {
        struct L : Lane {
          Gather& g;
          explicit L(Gather& gather) : g(gather) {}
          void Take(std::string_view path) override {
            std::lock_guard lock(g.mu);
            g.paths.emplace_back(path);
          }
        };
        return std::make_unique<L>(*this);
      }
    } gather;
    ASSERT_TRUE(
        GlobEach({CompileGlob(dir / "s/**/*", System::Linux())}, gather, System::Linux(), threads)
            .has_value());
    EXPECT_EQ(Sorted(gather.paths), want) << threads << " threads";
  }
}

TEST(GlobWalk, StartsOnlyTheThreadsItsWorkRepays) {
  // Each thread walking takes a lane of its own. A store of 150 folders is walked on a
  // few threads, whatever the CPUs: starting more would cost more than they take over. A store
  // of thousands has more than one, where the process may use more than one CPU.
  struct Case {
    int folders;
    std::size_t at_most;
    std::size_t at_least;
  };
  const std::size_t cpus = WalkThreads(0);
  for (const Case& c : {Case{150, 4, 1}, Case{6000, cpus, std::min<std::size_t>(2, cpus)}}) {
    TempDir dir;
    for (int i = 0; i < c.folders; ++i) dir.File("s/d" + std::to_string(i) + "/e.gpg");
    struct Lanes : PathSink {
      std::atomic<std::size_t> made{0};
      std::unique_ptr<Lane> NewLane() override {
        struct L : Lane {
          void Take(std::string_view) override {}
        };
        made.fetch_add(1);
        return std::make_unique<L>();
      }
    } lanes;
    ASSERT_TRUE(GlobEach({CompileGlob(dir / "s/**/*.gpg", System::Linux())}, lanes, System::Linux())
                    .has_value());
    EXPECT_LE(lanes.made.load(), c.at_most) << c.folders;
    EXPECT_GE(lanes.made.load(), c.at_least) << c.folders;
  }
}

TEST(GlobWalk, StopsWhenItsOutputLosesItsReader) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.File("s/d" + std::to_string(i) + "/e.gpg");
  // The reader, another process as a browser is, goes once the walk has found its first path,
  // or before the walk begins.
  struct Gather : PathSink {
    std::mutex mu;
    std::size_t paths = 0;
    pid_t reader = -1;
    std::unique_ptr<Lane> NewLane() override {
      struct L : Lane {
        Gather& g;
        explicit L(Gather& gather) : g(gather) {}
        void Take(std::string_view) override {
          std::lock_guard lock(g.mu);
          if (++g.paths != 1) return;
          g.End();
          // The walk looks for its reader at most every 10 ms: this one goes on longer than that.
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
      };
      return std::make_unique<L>(*this);
    }
    void End() {
      if (reader < 0) return;
      ::kill(reader, SIGKILL);
      ::waitpid(reader, nullptr, 0);  // its files are closed once it can be waited for
      reader = -1;
    }
  };
  for (bool before : {false, true}) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    Gather gather;
    gather.reader = ::fork();
    ASSERT_GE(gather.reader, 0);
    if (gather.reader == 0) {
      ::close(pipe[1]);
      for (;;) ::pause();
    }
    ::close(pipe[0]);
    if (before) gather.End();
    auto walked = GlobEach({CompileGlob(dir / "s/**/*.gpg", System::Linux())}, gather,
                           System::Linux(), 0, pipe[1]);
    gather.End();
    ASSERT_FALSE(walked.has_value()) << before;
    EXPECT_EQ(walked.error().code, ErrorCode::kEndOfInput);
    // Every thread looks within a few directories: a small part of the store is walked.
    EXPECT_LT(gather.paths, before ? 1u : 1000u) << before;
    ::close(pipe[1]);
  }
}

}  // namespace
}  // namespace quenlow::pass
