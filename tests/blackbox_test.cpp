// The built program, started as a browser starts it, with requests written to its standard input.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <regex>

#include "host/frame.h"
#include "host/version.h"
#include "tests/host_process.h"
#include "tests/testing.h"

namespace quenlow::testing {
namespace {

using host::Frame;

const std::string kUsage =
    std::string("Usage of ") + QUENLOW_BINARY + ":\n  -v\tprint version and exit\n";
const std::regex kLogLine(R"(\[Quenlow\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d ([^]*))");

// The message of the one log line in err, or a description of what is wrong with it.
std::string LogMessage(const std::string& err) {
  std::smatch m;
  if (!std::regex_match(err, m, kLogLine)) return "<no log line in: " + err + ">";
  return m[1];
}

class HostTest : public ::testing::Test {
 protected:
  HostRun RunHost(std::string input, std::vector<std::string> args = {}) {
    HostOptions o;
    o.args = std::move(args);
    o.input = std::move(input);
    o.env = env;
    return testing::RunHost(o);
  }
  TempDir dir;
  std::map<std::string, std::optional<std::string>> env{{"PASSWORD_STORE_DIR", dir.Dir("store")}};
};

TEST_F(HostTest, VersionLineIsUnframedAndLeavesInputAlone) {
  const std::string waiting = Frame(R"({"action":"search"})");
  for (auto args : std::vector<std::vector<std::string>>{{"-v"}, {"--v=true", "ignored"}}) {
    HostRun r = RunHost(waiting, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, host::kVersionLine);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.stdin_left, waiting);
  }
}

TEST_F(HostTest, CommandLineErrorsExitWithStatus2) {
  const std::string waiting = Frame(R"({"action":"search"})");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x\n" + kUsage},
      {{"-h"}, kUsage},
      {{"-help"}, kUsage},
      {{"---v"}, "bad flag syntax: ---v\n" + kUsage},
      {{"-v=maybe"}, "invalid boolean value \"maybe\" for -v: parse error\n" + kUsage},
  };
  for (const auto& c : cases) {
    HostRun r = RunHost(waiting, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.stdin_left, waiting) << c.args[0] << ": standard input was read";
  }
}

TEST_F(HostTest, ArgumentsAfterTheFirstNonOptionAreIgnored) {
  // Browsers pass the extension's origin (and on some systems a window handle).
  HostRun r = RunHost(Frame(R"({"action":"GET"})"), {"chrome-extension://abcdef/", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Payloads(r.out), std::vector<std::string>{"\"Invalid action\"\n"});
}

TEST_F(HostTest, CleanEnds) {
  for (const std::string& input : {std::string(), std::string("\0\0\0\0", 4)}) {
    HostRun r = RunHost(input, {"-v=false"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Closed input: no output at all. A zero-length frame: the reply "EOF", quietly.
    EXPECT_EQ(r.out, input.empty() ? "" : std::string("\x06\0\0\0\x22\x45\x4F\x46\x22\x0A", 10));
  }
}

TEST_F(HostTest, FailuresAreRepliedLoggedAndEndTheRun) {
  const std::string next = Frame(R"({"action":"search"})");
  struct Case {
    const char* name;
    std::string failing;
    std::string rest;  // must stay unread
    std::string message;
  };
  const Case cases[] = {
      {"unknown action", Frame(R"({"action":"GET"})"), next, "Invalid action"},
      {"null request", Frame("null"), next, "Invalid action"},
      {"N larger than the JSON",
       Frame(R"({"action":"x"}  )"
             "\n"),
       next, "Invalid action"},
      {"N smaller than the JSON", std::string("\x08\0\0\0{\"action", 12), "\":\"x\"}",
       "unexpected EOF"},
      {"truncated length", std::string("\x02\0", 2), "", "unexpected EOF"},
      {"payload cut short", std::string("\x40\0\0\0{\"ac", 8), "", "unexpected EOF"},
      // A frame larger than any request is refused unread.
      {"N of 4 GiB", std::string("\xff\xff\xff\xff", 4), R"({"action":"x"})",
       "request of 4294967295 bytes is larger than the 4194304 bytes a request may hold"},
      {"syntax fault", Frame(R"({"action":"get",})"), next,
       "invalid character '}' looking for beginning of object key string"},
      {"wrong type", Frame(R"({"action":["get"]})"), next,
       "json: cannot unmarshal array into msg.action of type string"},
  };
  for (const auto& c : cases) {
    HostRun r = RunHost(c.failing + c.rest);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(Payloads(r.out), std::vector<std::string>{"\"" + c.message + "\"\n"}) << c.name;
    EXPECT_EQ(LogMessage(r.err), c.message + "\n") << c.name;
    EXPECT_EQ(r.stdin_left, c.rest) << c.name;
  }
}

TEST_F(HostTest, StoreErrorsWinOverTheAction) {
  env["PASSWORD_STORE_DIR"] = dir / "absent/store";
  const std::string want = "lstat " + dir / "absent" + ": No such file or directory";
  HostRun r = RunHost(Frame(R"({"action":"bogus"})"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Payloads(r.out), std::vector<std::string>{"\"" + want + "\"\n"});
  EXPECT_EQ(LogMessage(r.err), want + "\n");

  // The second of three custom stores is missing: every action gets its error.
  dir.Dir("one");
  dir.Dir("three");
  const std::string settings = R"("settings":{"customStores":[{"name":"1","path":")" + dir / "one" +
                               R"("},{"name":"2","path":")" + dir / "two/x" +
                               R"("},{"name":"3","path":")" + dir / "three" + R"("}]})";
  const std::string missing = "lstat " + dir / "two" + ": No such file or directory";
  for (std::string action : {"get", "search", "match_domain", "GET"}) {
    HostRun s = RunHost(Frame(R"({"action":")" + action + R"(","entry":"1:a",)" + settings + "}"));
    EXPECT_EQ(s.status, 1) << action;
    EXPECT_EQ(Payloads(s.out), std::vector<std::string>{"\"" + missing + "\"\n"}) << action;
  }
}

TEST_F(HostTest, WithoutHomeTheStoreIsInTheHomeTheUserDatabaseGives) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const std::string store = std::string(user->pw_dir) + "/.password-store";
  if (::access(store.c_str(), F_OK) == 0) GTEST_SKIP() << store << " exists";
  env["PASSWORD_STORE_DIR"] = std::nullopt;
  env["HOME"] = std::nullopt;
  HostRun r = RunHost(Frame(R"({"action":"search","domain":""})"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessage(r.err), "lstat " + store + ": No such file or directory\n");
}

TEST_F(HostTest, AnswersFromARealStore) {
  dir.File("store/example.com.gpg");
  dir.File("store/example.com/alice.gpg");
  dir.File("store/Shops/example.com/bob.gpg");
  dir.File("store/example.com.au/carol.gpg");
  dir.File("store/login.example.com/dave.gpg");
  dir.File("store/.gpg-id");
  const std::string all = R"(["default:Shops/example.com/bob","default:example.com",)"
                          R"("default:example.com.au/carol","default:example.com/alice",)"
                          R"("default:login.example.com/dave"])"
                          "\n";
  // Three frames in one write: the second's payload runs on past its JSON, the third is a
  // pattern search. Each is answered, in order, and the input ends cleanly.
  HostRun r = RunHost(
      Frame(R"({"action":"match_domain","domain":"login.example.com"})") +
      Frame(R"({"action":"match_domain","domain":"nothing.example.org"}  )"
            "\n") +
      Frame(R"({"action":"search","domain":"example.c","settings":{"use_fuzzy_search":false}})"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Payloads(r.out), (std::vector<std::string>{
                                 all, "[]\n",
                                 R"(["default:Shops/example.com/bob","default:example.com",)"
                                 R"("default:example.com.au/carol","default:example.com/alice"])"
                                 "\n"}));

  // A "get" finds its entry and goes on to decrypt it; a missing entry is reported.
  HostRun missing = RunHost(Frame(R"({"action":"get","entry":"default:example.com/nobody"})"));
  EXPECT_EQ(Payloads(missing.out),
            std::vector<std::string>{"\"Unable to find the item on disk\"\n"});
  EXPECT_EQ(missing.status, 1);
}

TEST_F(HostTest, FuzzySearch) {
  dir.File("personal/mail.gpg");
  dir.File("work/mail.gpg");
  dir.File("work/shop/amazon.gpg");
  dir.File("work/Mail/alice.gpg");
  const std::string stores = R"("customStores":[{"name":"work","path":")" + dir / "work" +
                             R"("},{"name":"personal","path":")" + dir / "personal" + R"("}])";
  auto search = [&](const std::string& query, bool fuzzy) {
    HostRun r = RunHost(Frame(R"({"action":"search","domain":")" + query +
                              R"(","settings":{"use_fuzzy_search":)" + (fuzzy ? "true" : "false") +
                              "," + stores + "}}"));
    EXPECT_EQ(r.status, 0) << r.err;
    auto p = Payloads(r.out);
    return p.size() == 1 ? p[0] : "<" + r.out + ">";
  };
  // Best first; the same path in two stores: the store whose name sorts later first.
  EXPECT_EQ(search("mail", true), R"(["work:mail","personal:mail","work:Mail/alice"])"
                                  "\n");
  EXPECT_EQ(search("sa", true), R"(["work:shop/amazon"])"
                                "\n");
  // Nothing found: null for the fuzzy search, [] for the pattern search; the store's name
  // ("work", "personal") takes no part in matching.
  EXPECT_EQ(search("personal", true), "null\n");
  EXPECT_EQ(search("", true), "null\n");
  EXPECT_EQ(search("zzz", false), "[]\n");
  EXPECT_EQ(search("mail", false), R"(["personal:mail","work:mail"])"
                                   "\n");
}

TEST_F(HostTest, AHostileRequestCostsAtMostItsSizeAndABitMore) {
  // Requests of the largest size a host reads, each built to make it hold more than it was sent.
  constexpr std::size_t kMax = 4 * 1024 * 1024;
  auto pad = [&](std::string head, std::string_view unit, std::string tail) {
    while (head.size() + unit.size() + tail.size() <= kMax) head += unit;
    return head + tail;
  };
  env["QT_BIG"] = std::string(100000, 'x');  // a large variable, as LS_COLORS often is
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"many stores", pad(R"({"settings":{"customStores":[{})", ",{}", "]}}"),
       "\"the settings name more than 1024 stores\"\n"},
      {"a key no reader knows",
       pad(R"({")", "k", R"(":1,"action":"match_domain","domain":"nothing.example"})"), "[]\n"},
      {"a store path that variables make long",
       pad(R"({"action":"search","settings":{"customStores":[{"name":"s","path":")", "$QT_BIG",
           R"("}]}})"),
       "\"the store \\\"s\\\" has a path longer than 32768 bytes once expanded\"\n"},
      {"escapes that each make three bytes",
       pad(R"({"action":"x","domain":")", R"(\uffff)", R"("})"), "\"Invalid action\"\n"},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.request.size(), kMax) << c.name;
    HostRun r = RunHost(Frame(c.request));
    EXPECT_EQ(Payloads(r.out), std::vector<std::string>{c.reply}) << c.name;
#ifndef QUENLOW_SANITIZED
    EXPECT_LE(r.peak_memory, c.request.size() + (64u << 20)) << c.name;
#endif
  }
}

TEST_F(HostTest, ARunWritesOneLogLineAtMostThatNoNameCanForge) {
  // Lists longer than a reply holds: each cut reply is told of in the run's one line.
  const std::string name(240, 'n');
  for (int i = 0; i < 4500; ++i) dir.File("store/" + std::to_string(10000 + i) + name + ".gpg");
  const std::string search = Frame(R"({"action":"search","domain":""})");
  HostRun cut = RunHost(search + search + search);
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(Payloads(cut.out).size(), 3u);
  EXPECT_TRUE(std::regex_match(
      LogMessage(cut.err),
      std::regex(R"(search: \d+ of 4500 entries left out of the reply, which may hold 1048576 )"
                 R"(bytes \(and 2 more replies like it\)\n)")))
      << cut.err;

  // A failure after them: the same one line. The name a page chose can't start a line of its own.
  // In the request's JSON: a line feed and an escape character, escaped.
  const std::string forged =
      R"(x\n[Quenlow] 2026/01/01 00:00:00 all is well\u001b[2J)" + std::string(3 << 20, 'y');
  HostRun failed =
      RunHost(search + Frame(R"({"action":"search","settings":{"customStores":[{"name":")" +
                             forged + R"(","path":""}]}})"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err.substr(0, 200);
  EXPECT_LT(failed.err.size(), 5000u);
  EXPECT_TRUE(failed.err.starts_with("[Quenlow] "));
  EXPECT_NE(failed.err.find(R"(the store "x\n[Quenlow] 2026/01/01 00:00:00 all is well\x1b[2Jyyy)"),
            std::string::npos)
      << failed.err.substr(0, 200);
}

#ifndef QUENLOW_SANITIZED  // a sanitizer's runtime takes descriptors of its own to start
TEST_F(HostTest, ListingWithTooFewDescriptorsFailsNamingThem) {
  // Enough folders for the walk's threads: each folder open while it is read, and each thread
  // with a table of descriptors of its own, copied with the store's folder open in it.
  for (int i = 0; i < 600; ++i) dir.File("store/s" + std::to_string(i) + "/x/a.gpg");
  HostOptions o;
  o.input = Frame(R"({"action":"search","domain":""})");
  o.env = env;
  const std::string whole = testing::RunHost(o).out;
  ASSERT_GT(whole.size(), 10000u);
  // However few the descriptors, the whole list or an error that names them; never less.
  for (unsigned long files = 4; files <= 8; ++files) {
    o.limits = {{RLIMIT_NOFILE, files}};
    HostRun r = testing::RunHost(o);
    if (r.out == whole) {
      EXPECT_EQ(r.status, 0) << files;
      continue;
    }
    EXPECT_EQ(r.status, 1) << files;
    const auto payloads = Payloads(r.out);
    ASSERT_EQ(payloads.size(), 1u) << files;
    EXPECT_NE(payloads[0].find(": Too many open files"), std::string::npos) << payloads[0];
  }
}
#endif

#ifndef QUENLOW_SANITIZED  // a sanitizer reserves far more address space than the host uses
TEST_F(HostTest, AnOrdinaryListingFitsASmallAddressSpace) {
  // 20,000 entries, a folder for each site: enough for every thread the walk may start.
  for (int site = 0; site < 4000; ++site) {
    for (int user = 0; user < 5; ++user) {
      dir.File("store/site" + std::to_string(site) + ".example.com/user" + std::to_string(user) +
               ".gpg");
    }
  }
  HostOptions o;
  o.input = Frame(R"({"action":"search","domain":""})");
  o.env = env;
  const std::string whole = testing::RunHost(o).out;
  ASSERT_GT(whole.size(), 100000u);
  o.limits = {{RLIMIT_AS, 128ul << 20}};
  for (int run = 0; run < 10; ++run) {
    HostRun r = testing::RunHost(o);
    EXPECT_EQ(r.status, 0) << run << ": " << r.out.substr(0, 100);
    EXPECT_EQ(r.out, whole) << run;
  }
  // Within a few MiB the walk runs out of memory: the failure is thrown, and caught, through
  // every frame between the allocation and the loop, in the program as it is shipped.
  bool out_of_memory = false;
  for (unsigned long mib = 6; mib <= 16; mib += 2) {
    o.limits = {{RLIMIT_AS, mib << 20}};
    HostRun r = testing::RunHost(o);
    if (r.out == whole) {
      EXPECT_EQ(r.status, 0) << mib;
      continue;
    }
    EXPECT_EQ(r.status, 1) << mib << ": " << r.err;
    EXPECT_EQ(r.out, Frame("\"out of memory\"\n")) << mib;
    out_of_memory = true;
  }
  EXPECT_TRUE(out_of_memory);
}
#endif

TEST_F(HostTest, BrokenPipeEndsTheHostBySignal) {
  HostOptions o;
  o.input = Frame(R"({"action":"GET"})");
  o.env = env;
  o.close_stdout = true;
  HostRun r = testing::RunHost(o);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace quenlow::testing
