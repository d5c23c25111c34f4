#include "quenlow/run.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "protector/protector.h"
#include "quenlow/reply.h"
#include "tests/string_reader.h"
#include "tests/testing.h"

namespace quenlow {
namespace {

using testing::Frame;
using testing::StringReader;


// Keeps every write separately, and can be made to fail the n-th one.
class RecordingWriter : public platform::Writer {
 public:
  Result<void> Write(std::string_view data) override {
    if (fail_at_ == static_cast<int>(writes.size())) {
      writes.emplace_back("<failed>");
      return fail("write /dev/stdout: broken pipe");
    }
    writes.emplace_back(data);
    return {};
  }
  Result<void> Flush() override {
    ++flushes;
    return {};
  }
  std::string all() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
  std::vector<std::string> writes;
  int flushes = 0;
  int fail_at_ = -1;
};

// A store whose answers the test chooses; Open opens real files from a map of identifiers.
class FakeStore : public pass::Store {
 public:
  Result<std::vector<std::string>> GlobSearch(std::string_view q) override {
    calls->push_back("GlobSearch(" + std::string(q) + ")");
    if (error) return fail(*error);
    return std::vector<std::string>{"default:" + std::string(q)};
  }
  Result<std::unique_ptr<platform::File>> Open(std::string_view item) override {
    calls->push_back("Open(" + std::string(item) + ")");
    if (error) return fail(*error);
    auto it = files.find(std::string(item));
    if (it == files.end()) return fail("Unable to find the item on disk");
    return platform::File::OpenForReading(it->second);
  }
  Result<EntryList> Search(std::string_view q) override {
    calls->push_back("Search(" + std::string(q) + ")");
    if (error) return fail(*error);
    return EntryList();
  }
  std::vector<std::string>* calls;
  std::optional<std::string> error;
  std::map<std::string, std::string> files;
};

class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    entry_file = dir.file("alice.gpg", "encrypted");
    services.newStore = [this](const std::vector<StoreDefinition>& stores, bool fuzzy) {
      calls.push_back("NewDefaultStore(" + std::to_string(stores.size()) + "," +
                      (fuzzy ? "fuzzy" : "pattern") + ")");
      if (store_error) return Result<std::unique_ptr<pass::Store>>(fail(*store_error));
      auto s = std::make_unique<FakeStore>();
      s->calls = &calls;
      s->error = op_error;
      s->files = {{"default:example.com/alice", entry_file}, {"default:bob", entry_file}};
      return Result<std::unique_ptr<pass::Store>>(std::move(s));
    };
    services.readLogin = [this](platform::File& f) -> Result<Login> {
      calls.push_back("readLoginGPG(" + f.path() + ")");
      EXPECT_TRUE(f.is_open());
      if (login_error) return fail(*login_error);
      return login;
    };
    services.guessUsername = [this](std::string_view e) {
      calls.push_back("guessUsername(" + std::string(e) + ")");
      return std::string(e == "default:example.com/alice" ? "alice" : "");
    };
    protector::SetRecorder(
        [this](const char* p) { calls.push_back(std::string("Protect(") + p + ")"); });
  }
  ~RunTest() override { protector::SetRecorder({}); }

  Result<void> run(const std::string& input) {
    in = std::make_unique<StringReader>(input);
    return quenlow::Run(*in, out, services);
  }

  testing::TempDir dir;
  std::string entry_file;
  Services services;
  std::vector<std::string> calls;
  std::optional<std::string> store_error, op_error, login_error;
  Login login{"", "s3cret", "", "", "https://example.com"};
  std::unique_ptr<StringReader> in;
  RecordingWriter out;
};

TEST_F(RunTest, CleanEndsWriteNothing) {
  EXPECT_TRUE(run("").has_value());
  EXPECT_TRUE(out.writes.empty());
  EXPECT_EQ(calls, std::vector<std::string>{"Protect(stdio rpath proc exec)"});
}

TEST_F(RunTest, EmptyPayloadIsAnsweredWithEOF) {
  auto r = run(std::string("\0\0\0\0", 4) + Frame(R"({"action":"search"})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(isEOF(r.error()));
  EXPECT_EQ(out.all(), std::string("\x06\0\0\0\"EOF\"\n", 10));
  EXPECT_EQ(in->consumed(), 4u) << "nothing is read after an error reply";
}

TEST_F(RunTest, FramingFailures) {
  const std::string next = Frame(R"({"action":"search"})");
  struct Case {
    const char* name;
    std::string failing;  // the input up to and including the failing frame
    std::string rest;     // what follows it, which must stay unread
    std::string message;
  };
  const Case cases[] = {
      {"length cut after two bytes", std::string("\x05\0", 2), "", "unexpected EOF"},
      {"payload shorter than announced", std::string("\x20\0\0\0{\"action\"", 13), "",
       "unexpected EOF"},
      {"N smaller than the JSON", std::string("\x05\0\0\0{\"act", 9), "ion\":\"search\"}" + next,
       "unexpected EOF"},
      {"input ends before the value began", std::string("\x20\0\0\0  ", 6), "", "EOF"},
      {"white space only", Frame("   \n"), next, "EOF"},
      {"syntax fault", Frame("{x"), next,
       "invalid character 'x' looking for beginning of object key string"},
      {"type fault", Frame(R"({"action":7})"), next,
       "json: cannot unmarshal number into msg.action of type string"},
      {"unknown action", Frame(R"({"action":"GET"})"), next, "Invalid action"},
      {"empty action", Frame("null"), next, "Invalid action"},
  };
  for (const auto& c : cases) {
    out = RecordingWriter();
    auto r = run(c.failing + c.rest);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    std::string reply = ErrorReply(c.message);
    EXPECT_EQ(out.writes, (std::vector<std::string>{Frame(reply).substr(0, 4), reply})) << c.name;
    EXPECT_EQ(in->consumed(), c.failing.size()) << c.name << ": read past the failed frame";
  }
}

TEST_F(RunTest, FramesAreAnsweredInOrderAndTheirRestSkipped) {
  std::string input = Frame(R"({"action":"match_domain","domain":"a.com"})") +
                      Frame(R"({"action":"search","domain":"b"}   )" "\n") +
                      Frame(R"({"action":"match_domain","domain":"c.org"} trailing)");
  ASSERT_TRUE(run(input).has_value());
  EXPECT_EQ(out.writes, (std::vector<std::string>{
                           Frame("[\"default:a.com\"]\n").substr(0, 4), "[\"default:a.com\"]\n",
                           Frame("null\n").substr(0, 4), "null\n",
                           Frame("[\"default:c.org\"]\n").substr(0, 4), "[\"default:c.org\"]\n"}));
  EXPECT_EQ(out.flushes, 3);
  EXPECT_EQ(calls, (std::vector<std::string>{
                      "Protect(stdio rpath proc exec)", "NewDefaultStore(0,pattern)",
                      "GlobSearch(a.com)", "NewDefaultStore(0,pattern)", "Search(b)",
                      "NewDefaultStore(0,pattern)", "GlobSearch(c.org)"}));
}

TEST_F(RunTest, InputEndingInsideTheSkippedRestIsACleanEnd) {
  std::string input = Frame(R"({"action":"match_domain","domain":"a"})" "      ");
  input.resize(input.size() - 3);
  ASSERT_TRUE(run(input).has_value());
  EXPECT_EQ(out.writes.size(), 2u);
}

TEST_F(RunTest, StoreIsBuiltFromTheSettingsBeforeTheActionIsLookedAt) {
  store_error = "lstat /home/u/.password-store: No such file or directory";
  auto r = run(Frame(R"({"action":"nonsense","settings":{"use_fuzzy_search":true,"customStores":[{"name":"a","path":"/x"}]}})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, *store_error);
  EXPECT_EQ(out.writes[1], "\"" + *store_error + "\"\n");
  EXPECT_EQ(calls.back(), "NewDefaultStore(1,fuzzy)");
}

TEST_F(RunTest, OperationFailuresAreReplied) {
  for (std::string action : {"get", "search", "match_domain"}) {
    out = RecordingWriter();
    op_error = "lstat /s/x: Permission denied";
    auto r = run(Frame(R"({"action":")" + action + R"(","entry":"default:bob"})") +
                 Frame(R"({"action":"search"})"));
    ASSERT_FALSE(r.has_value()) << action;
    EXPECT_EQ(r.error().message, *op_error);
    EXPECT_EQ(out.all(), Frame("\"" + *op_error + "\"\n")) << action;
  }
}

TEST_F(RunTest, GetReadsTheLoginAndGuessesAMissingUserName) {
  ASSERT_TRUE(run(Frame(R"({"action":"get","entry":"default:example.com/alice","domain":"x"})"))
                  .has_value());
  EXPECT_EQ(out.writes[1],
            R"({"u":"alice","p":"s3cret","digits":"","label":"","url":"https://example.com"})" "\n");
  EXPECT_EQ(calls, (std::vector<std::string>{
                      "Protect(stdio rpath proc exec)", "NewDefaultStore(0,pattern)",
                      "Open(default:example.com/alice)", "readLoginGPG(" + entry_file + ")",
                      "guessUsername(default:example.com/alice)"}));

  // A user name from the entry is kept; an empty guess leaves "u" empty.
  calls.clear();
  out = RecordingWriter();
  login.Username = "bob@example.com";
  ASSERT_TRUE(run(Frame(R"({"action":"get","entry":"default:bob"})")).has_value());
  EXPECT_EQ(calls.back(), "readLoginGPG(" + entry_file + ")");
  login.Username = "";
  out = RecordingWriter();
  ASSERT_TRUE(run(Frame(R"({"action":"get","entry":"default:bob"})")).has_value());
  EXPECT_EQ(out.writes[1].substr(0, 8), R"({"u":"",)");
}

TEST_F(RunTest, GetFailures) {
  auto missing = run(Frame(R"({"action":"get","entry":"default:nothing"})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(out.writes[1], "\"Unable to find the item on disk\"\n");

  out = RecordingWriter();
  login_error = "exit status 2\ngpg: decryption failed: No secret key\n";
  auto failed = run(Frame(R"({"action":"get","entry":"default:bob"})"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, *login_error);
  EXPECT_EQ(out.writes[1], "\"exit status 2\\ngpg: decryption failed: No secret key\\n\"\n");
}

int openDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

TEST_F(RunTest, EveryGetClosesItsEntry) {
  std::string input;
  for (int i = 0; i < 200; ++i) input += Frame(R"({"action":"get","entry":"default:bob"})");
  int before = openDescriptors();
  ASSERT_TRUE(run(input).has_value());
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(out.writes.size(), 400u);

  login_error = "gpg failed";
  ASSERT_FALSE(run(Frame(R"({"action":"get","entry":"default:bob"})")).has_value());
  EXPECT_EQ(openDescriptors(), before) << "a failed get closes its entry too";
}

TEST_F(RunTest, OnOpenBSDTheRunEndsCleanlyAfterAGet) {
  const std::string get = Frame(R"({"action":"get","entry":"default:bob"})");
  const std::string search = Frame(R"({"action":"search"})");
  services.system = &platform::System::OpenBSD();
  // Requests before a get are all served; after the get's reply, nothing more is read.
  ASSERT_TRUE(run(search + search + get + search).has_value());
  EXPECT_EQ(out.writes.size(), 6u);
  EXPECT_EQ(in->consumed(), 2 * search.size() + get.size());
  // Elsewhere the loop reads on.
  services.system = &platform::System::FreeBSD();
  out = RecordingWriter();
  ASSERT_TRUE(run(get + search).has_value());
  EXPECT_EQ(out.writes.size(), 4u);
}

TEST_F(RunTest, ReadFailuresAreReplied) {
  in = std::make_unique<StringReader>(Frame(R"({"action":"search"})"), StringReader::kNever, 2);
  auto r = quenlow::Run(*in, out, services);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "read /dev/stdin: input/output error");
  EXPECT_EQ(out.all(), Frame("\"read /dev/stdin: input/output error\"\n"));

  // A failure while skipping the rest of a payload, after the reply went out.
  out = RecordingWriter();
  in = std::make_unique<StringReader>(Frame(R"({"action":"search"}         )"), StringReader::kNever,
                                      4 + 20);
  r = quenlow::Run(*in, out, services);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(out.writes.size(), 4u);
  EXPECT_EQ(out.writes[1], "null\n");
  EXPECT_EQ(out.writes[3], "\"read /dev/stdin: input/output error\"\n");
}

TEST_F(RunTest, WriteFailures) {
  const std::string two = Frame(R"({"action":"search"})") + Frame(R"({"action":"search"})");
  // The length of a reply can't be written: nothing more is written, the write error returns.
  out.fail_at_ = 0;
  auto r = run(two);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "write /dev/stdout: broken pipe");
  EXPECT_EQ(out.writes.size(), 1u);

  // The payload can't be written.
  out = RecordingWriter();
  out.fail_at_ = 1;
  r = run(two);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "write /dev/stdout: broken pipe");
  EXPECT_EQ(out.writes.size(), 2u);

  // An error reply that can't be written: the failure being reported is returned.
  out = RecordingWriter();
  out.fail_at_ = 0;
  r = run(Frame(R"({"action":"nope"})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Invalid action");
  EXPECT_EQ(out.writes.size(), 1u);
  out = RecordingWriter();
  out.fail_at_ = 1;
  EXPECT_EQ(SendError(Error{"boom"}, out).message, "boom");
  EXPECT_EQ(out.writes[0], std::string("\x07\0\0\0", 4));
}

}  // namespace
}  // namespace quenlow
