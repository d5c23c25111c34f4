/*
 * Drives host::Run with framed requests held in memory and checks the replies written, the calls
 * made to the services with their order, and how far the input was read. The fixture's fields hold
 * the answers; the fakes refer back to the fixture and look at those fields when called, so a test
 * sets them before a run and may change them between runs. The fake store, decrypter and
 * confinement add to one shared list of calls, which makes the order between different services
 * visible. That list and the recorded output keep growing over several runs in a test until the
 * test resets them.
 */
#include "host/run.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>

#include "host/frame.h"
#include "host/reply.h"
#include "tests/string_reader.h"
#include "tests/testing.h"

namespace quenlow::host {
namespace {

using host::Frame;
using testing::StringReader;

// Keeps every write separately, and can be made to fail the n-th one.
class RecordingWriter : public Writer {
 public:
  // The index counts from zero over all attempts: 0 fails the length of the first reply, 1 its
  // payload. A failed attempt is recorded too, so the count moves on and a later write would
  // succeed and be seen. That is how the tests tell that nothing was tried after a failure.
  Result<void> Write(std::string_view data) override {
    if (fail_at_ == static_cast<int>(writes.size())) {
      writes.emplace_back("<failed>");
      return Fail("write /dev/stdout: broken pipe");
    }
    writes.emplace_back(data);
    return {};
  }
  Result<void> Flush() override {
    ++flushes;
    return {};
  }
  // Joins the writes for tests that care about the bytes on the stream and not about how they were
  // divided.
  std::string All() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
  // A frame arrives as two writes, four bytes of length and then the payload. The first reply's
  // payload is therefore writes[1], the second's writes[3], and n replies make 2n writes.
  std::vector<std::string> writes;
  int flushes = 0;
  // -1 equals no count of writes, so nothing fails unless a test sets this.
  int fail_at_ = -1;
};

// A store whose answers the test chooses; Open opens real files from a map of identifiers.
class FakeStore : public pass::Store {
 public:
  // Echoes the query as the one entry found, so each reply shows which request it answers. One
  // special query throws as a failed allocation would, from deep inside the serving of a request.
  Result<pass::Listing> MatchDomain(std::string_view q, const pass::ListBudget&) override {
    calls->push_back("MatchDomain(" + std::string(q) + ")");
    if (error) return Fail(*error);
    if (q == "exhausts memory") throw std::bad_alloc();
    return pass::Listing{{"default:" + std::string(q)}, 1};
  }
  // Ignores the budget and returns all of found, with an exact total. Any cut seen in a reply is
  // therefore made while the reply is built, not by the search.
  Result<pass::Listing> Search(std::string_view q, bool fuzzy, const pass::ListBudget&) override {
    calls->push_back("Search(" + std::string(q) + (fuzzy ? ",fuzzy)" : ",pattern)"));
    if (error) return Fail(*error);
    return pass::Listing{found, found.size(), false, ways_left_out};
  }
  Result<std::unique_ptr<platform::File>> Open(std::string_view id) override {
    calls->push_back("Open(" + std::string(id) + ")");
    if (error) return Fail(*error);
    auto it = files.find(std::string(id));
    if (it == files.end()) return Fail("Unable to find the item on disk");
    return platform::File::OpenForReading(it->second);
  }
  // Points into the fixture and has no initial value: Resolve must set it before the store is
  // used.
  std::vector<std::string>* calls;
  std::optional<std::string> error;
  std::map<std::string, std::string> files;
  pass::EntryList found;  // what Search finds
  std::size_t ways_left_out = 0;
};

// A decryption whose text and outcome the test chooses.
class FakeDecryption : public login::Decryption {
 public:
  // The text is handed over three bytes at a time, so the login parser meets lines split between
  // reads.
  FakeDecryption(std::vector<std::string>& calls, std::string text,
                 std::optional<std::string> error)
      : calls_(calls), text_(std::move(text), 3), error_(std::move(error)) {}
  Reader& Plaintext() override { return text_; }
  // The outcome shows only here, after the text could be read in full. An error thus reaches the
  // loop even when the text parsed well, as with a gpg that prints and then fails.
  Result<void> Finish() override {
    calls_.push_back("Finish");
    if (error_) return Fail(*error_);
    return {};
  }

 private:
  std::vector<std::string>& calls_;
  StringReader text_;
  std::optional<std::string> error_;
};

// Records every call the loop makes outside itself, in order, and answers as the test says.
class RunTest : public ::testing::Test {
 protected:
  struct Resolver : pass::StoreResolver {
    explicit Resolver(RunTest& test) : t(test) {}
    // Makes a new store for each request and copies the fixture's answers into it. The recorded
    // number is the count of stores named by the settings, 0 when the request has none.
    Result<std::unique_ptr<pass::Store>> Resolve(
        const std::vector<pass::StoreDefinition>& stores) override {
      t.calls.push_back("Resolve(" + std::to_string(stores.size()) + ")");
      // store_error fails before there is a store; op_error lets the store be made and fails
      // whichever operation is called on it.
      if (t.store_error) return Fail(*t.store_error);
      auto s = std::make_unique<FakeStore>();
      s->calls = &t.calls;
      s->error = t.op_error;
      // Both identifiers lead to the same file. They differ in the user name guessed from them:
      // "alice" for the first, none for the second.
      s->files = {{"default:example.com/alice", t.entry_file}, {"default:bob", t.entry_file}};
      s->found = t.found;
      s->ways_left_out = t.ways_left_out;
      return s;
    }
    RunTest& t;
  };
  struct Decrypter : login::Decrypter {
    explicit Decrypter(RunTest& test) : t(test) {}
    // The entry has to be open when decryption starts. The file's content plays no part, as the
    // text comes from the fixture.
    Result<std::unique_ptr<login::Decryption>> Start(platform::File& f, std::string_view) override {
      t.calls.push_back("Start(" + f.path() + ")");
      EXPECT_TRUE(f.is_open());
      return std::make_unique<FakeDecryption>(t.calls, t.plaintext, t.login_error);
    }
    RunTest& t;
  };
  struct Confinement : platform::Confinement {
    explicit Confinement(RunTest& test) : t(test) {}
    // The result matters for the narrowing done by a "get": true there makes the loop end after
    // that reply. The loop ignores the result of the narrowing at its start.
    bool Narrow(const char* promises) override {
      t.calls.push_back(std::string("Narrow(") + promises + ")");
      return t.restricts;
    }
    bool FilterSystemCalls() override {
      t.calls.push_back("Filter");
      return true;
    }
    RunTest& t;
  };
  struct Log : host::Log {
    void Write(std::string_view message) override { lines.emplace_back(message); }
    std::vector<std::string> lines;
  };

  // The file has to exist because Open really opens it, but what it holds is not decrypted.
  RunTest() { entry_file = dir.File("alice.gpg", "encrypted"); }

  // Keeps the reader in the fixture so that a test can ask it afterwards how much was consumed.
  // This method hides the free function of the same name, hence the qualified call.
  Result<void> Run(const std::string& input) {
    in = std::make_unique<StringReader>(input);
    return host::Run(*in, out, services);
  }

  testing::TempDir dir;
  std::string entry_file;
  std::vector<std::string> calls;
  // Three stages at which a request can be made to fail: resolving the store, an operation on it,
  // and the end of the decryption. Left unset, each stage succeeds.
  std::optional<std::string> store_error, op_error, login_error;
  std::string plaintext = "s3cret\nurl: https://example.com\n";
  bool restricts = false;  // whether narrowing takes effect, as on OpenBSD
  Resolver resolver{*this};
  Decrypter decrypter{*this};
  Confinement confinement{*this};
  Log log;
  pass::EntryList found;
  std::size_t ways_left_out = 0;
  // Holds references to the four members before it, which live as long as the fixture. The system
  // is left to its default, the current one.
  Services services{resolver, decrypter, confinement, log};
  std::unique_ptr<StringReader> in;
  RecordingWriter out;
};

// No input at all ends at a frame boundary, which is success. The single call shows that the
// process is narrowed before the first read and whether or not a request comes.
TEST_F(RunTest, CleanEndsWriteNothing) {
  EXPECT_TRUE(Run("").has_value());
  EXPECT_TRUE(out.writes.empty());
  EXPECT_EQ(calls, std::vector<std::string>{"Narrow(stdio rpath proc exec)"});
}

// A length of zero is a whole frame with an empty payload, not the end of the input. It is an
// error and gets a reply, though its code is the one for the end of input.
TEST_F(RunTest, EmptyPayloadIsAnsweredWithEOF) {
  auto r = Run(std::string("\0\0\0\0", 4) + Frame(R"({"action":"search"})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::kEndOfInput);
  // The payload "EOF" with its quotes and line feed is six bytes, hence the 06; with four bytes of
  // length the frame makes ten. The explicit count is needed because the literal contains zero
  // bytes.
  EXPECT_EQ(out.All(), std::string("\x06\0\0\0\"EOF\"\n", 10));
  EXPECT_EQ(in->consumed(), 4u) << "nothing is read after an error reply";
}

TEST_F(RunTest, FramingFailures) {
  const std::string next = Frame(R"({"action":"search"})");
  // Splitting the input in two gives the position to check: consumed() must equal the size of
  // failing, whatever rest holds.
  struct Case {
    const char* name;
    std::string failing;  // the input up to and including the failing frame
    std::string rest;     // what follows it, which must stay unread
    std::string message;
  };
  // The lengths are written least significant byte first. 01 00 40 00 is 4194305, one more than a
  // request may hold, and is refused with only those four bytes read. 05 00 00 00 lets the reader
  // see {"act and no more, although the rest of the JSON is in the input.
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
      {"larger than a request may be", std::string("\x01\0\x40\0", 4), "{}" + next,
       "request of 4194305 bytes is larger than the 4194304 bytes a request may hold"},
      // The system gives no more memory: a reply and an ending, never an abort.
      {"out of memory", Frame(R"({"action":"match_domain","domain":"exhausts memory"})"), next,
       "out of memory"},
      {"empty action", Frame("null"), next, "Invalid action"},
  };
  for (const auto& c : cases) {
    out = RecordingWriter();
    auto r = Run(c.failing + c.rest);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    std::string reply = ErrorReply(c.message);
    // Exactly two writes: one error reply, and nothing for the valid request that follows in
    // several rows.
    EXPECT_EQ(out.writes, (std::vector<std::string>{Frame(reply).substr(0, 4), reply})) << c.name;
    EXPECT_EQ(in->consumed(), c.failing.size()) << c.name << ": read past the failed frame";
  }
}

// The second and third payloads go on after their JSON value. What is left has to be discarded up
// to the announced length, or the next length would be read from the middle of a payload.
TEST_F(RunTest, FramesAreAnsweredInOrderAndTheirRestSkipped) {
  std::string input = Frame(R"({"action":"match_domain","domain":"a.com"})") +
                      Frame(R"({"action":"search","domain":"b"}   )"
                            "\n") +
                      Frame(R"({"action":"match_domain","domain":"c.org"} trailing)");
  ASSERT_TRUE(Run(input).has_value());
  EXPECT_EQ(out.writes, (std::vector<std::string>{
                            Frame("[\"default:a.com\"]\n").substr(0, 4), "[\"default:a.com\"]\n",
                            Frame("[]\n").substr(0, 4), "[]\n",
                            Frame("[\"default:c.org\"]\n").substr(0, 4), "[\"default:c.org\"]\n"}));
  // One flush for each reply, so no answer waits in a buffer while the loop reads the next
  // request.
  EXPECT_EQ(out.flushes, 3);
  // Narrowing happens once for the run, the filter once for each request, after the request is
  // read and before its store is resolved.
  EXPECT_EQ(calls, (std::vector<std::string>{"Narrow(stdio rpath proc exec)", "Filter",
                                             "Resolve(0)", "MatchDomain(a.com)", "Filter",
                                             "Resolve(0)", "Search(b,pattern)", "Filter",
                                             "Resolve(0)", "MatchDomain(c.org)"}));
}

TEST_F(RunTest, AFuzzySearchThatFindsNothingRepliesNull) {
  ASSERT_TRUE(
      Run(Frame(R"({"action":"search","domain":"b","settings":{"use_fuzzy_search":true}})") +
          Frame(R"({"action":"search","domain":"b"})"))
          .has_value());
  // Only a fuzzy search with nothing found gives null; the same search without the setting gives
  // an empty array.
  EXPECT_EQ(out.All(), Frame("null\n") + Frame("[]\n"));
  EXPECT_EQ(calls, (std::vector<std::string>{"Narrow(stdio rpath proc exec)", "Filter",
                                             "Resolve(0)", "Search(b,fuzzy)", "Filter",
                                             "Resolve(0)", "Search(b,pattern)"}));
}

TEST_F(RunTest, InputEndingInsideTheSkippedRestIsACleanEnd) {
  std::string input = Frame(R"({"action":"match_domain","domain":"a"})"
                            "      ");
  // Removes three of the six spaces after the value. The request is complete and already answered
  // when the input ends, so this is no failure, unlike a frame cut before its value is whole.
  input.resize(input.size() - 3);
  ASSERT_TRUE(Run(input).has_value());
  EXPECT_EQ(out.writes.size(), 2u);
}

// Both the settings and the action are bad. The reply names the store's failure, and no call
// follows Resolve, so the order of the two checks is fixed here.
TEST_F(RunTest, StoreIsBuiltFromTheSettingsBeforeTheActionIsLookedAt) {
  store_error = "lstat /home/u/.password-store: No such file or directory";
  auto r = Run(Frame(
      R"({"action":"nonsense","settings":{"use_fuzzy_search":true,"customStores":[{"name":"a","path":"/x"}]}})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, *store_error);
  EXPECT_EQ(out.writes[1], "\"" + *store_error + "\"\n");
  EXPECT_EQ(calls.back(), "Resolve(1)");
}

TEST_F(RunTest, OperationFailuresAreReplied) {
  for (std::string action : {"get", "search", "match_domain"}) {
    out = RecordingWriter();
    op_error = "lstat /s/x: Permission denied";
    auto r = Run(Frame(R"({"action":")" + action + R"(","entry":"default:bob"})") +
                 Frame(R"({"action":"search"})"));
    ASSERT_FALSE(r.has_value()) << action;
    EXPECT_EQ(r.error().message, *op_error);
    // The whole output is one error frame: the second request stays unanswered.
    EXPECT_EQ(out.All(), Frame("\"" + *op_error + "\"\n")) << action;
  }
}

TEST_F(RunTest, GetReadsTheLoginAndGuessesAMissingUserName) {
  ASSERT_TRUE(Run(Frame(R"({"action":"get","entry":"default:example.com/alice","domain":"x"})"))
                  .has_value());
  EXPECT_EQ(out.writes[1],
            R"({"u":"alice","p":"s3cret","digits":"","label":"","url":"https://example.com"})"
            "\n");
  // The process is narrowed to stdio after gpg has been started, since starting it needs more than
  // that, and before its outcome is collected.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"Narrow(stdio rpath proc exec)", "Filter", "Resolve(0)",
                                      "Open(default:example.com/alice)",
                                      "Start(" + entry_file + ")", "Narrow(stdio)", "Finish"}));

  // A user name from the entry is kept; an empty guess leaves "u" empty.
  calls.clear();
  out = RecordingWriter();
  plaintext = "s3cret\nuser: bob@example.com\n";
  ASSERT_TRUE(Run(Frame(R"({"action":"get","entry":"default:example.com/alice"})")).has_value());
  // The first 25 bytes run up to the p of the next key, so the comparison covers the whole user
  // name and its closing quote.
  EXPECT_EQ(out.writes[1].substr(0, 25), R"({"u":"bob@example.com","p)");
  plaintext = "s3cret\n";
  out = RecordingWriter();
  ASSERT_TRUE(Run(Frame(R"({"action":"get","entry":"default:bob"})")).has_value());
  EXPECT_EQ(out.writes[1].substr(0, 8), R"({"u":"",)");
}

// The two failures come from opposite ends of a "get": an unknown entry stops it before a
// decryption starts, while a failed decryption shows only after its text has been parsed.
TEST_F(RunTest, GetFailures) {
  auto missing = Run(Frame(R"({"action":"get","entry":"default:nothing"})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(out.writes[1], "\"Unable to find the item on disk\"\n");

  out = RecordingWriter();
  login_error = "exit status 2\ngpg: decryption failed: No secret key\n";
  auto failed = Run(Frame(R"({"action":"get","entry":"default:bob"})"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, *login_error);
  // The line feeds inside gpg's message are escaped in the JSON string; the last one, unescaped,
  // ends the reply.
  EXPECT_EQ(out.writes[1], "\"exit status 2\\ngpg: decryption failed: No secret key\\n\"\n");
}

// The count includes the two dot entries and the descriptor of the directory being read. They add
// the same amount each time, so only the difference between two counts means something.
int OpenDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

TEST_F(RunTest, EveryGetClosesItsEntry) {
  std::string input;
  // An entry left open by each request would raise the count by 200, too much to be mistaken for
  // chance.
  for (int i = 0; i < 200; ++i) input += Frame(R"({"action":"get","entry":"default:bob"})");
  int before = OpenDescriptors();
  ASSERT_TRUE(Run(input).has_value());
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(out.writes.size(), 400u);

  login_error = "gpg failed";
  ASSERT_FALSE(Run(Frame(R"({"action":"get","entry":"default:bob"})")).has_value());
  EXPECT_EQ(OpenDescriptors(), before) << "a failed get closes its entry too";
}

TEST_F(RunTest, ARunNarrowedByAGetEndsCleanlyAfterItsReply) {
  const std::string get = Frame(R"({"action":"get","entry":"default:bob"})");
  const std::string search = Frame(R"({"action":"search"})");
  restricts = true;
  // Requests before a get are all served; after the get's reply, nothing more is read.
  ASSERT_TRUE(Run(search + search + get + search).has_value());
  EXPECT_EQ(out.writes.size(), 6u);
  // The fourth request is left untouched in the input. Three requests answered make the six writes
  // above.
  EXPECT_EQ(in->consumed(), 2 * search.size() + get.size());
  // Where narrowing does nothing, the loop reads on.
  restricts = false;
  out = RecordingWriter();
  ASSERT_TRUE(Run(get + search).has_value());
  EXPECT_EQ(out.writes.size(), 4u);
}

TEST_F(RunTest, EveryReplyFitsWhatABrowserAccepts) {
  // 100,000 entries of 24 bytes: about 2.6 MB as one list.
  for (int i = 0; i < 100000; ++i) found.push_back("default:entry-" + std::to_string(1000000 + i));
  const std::string search = Frame(R"({"action":"search"})");
  ASSERT_TRUE(Run(search + search).has_value());
  ASSERT_EQ(out.writes.size(), 4u);
  const std::string& reply = out.writes[1];
  EXPECT_LE(reply.size(), kMaxPayload);
  // Each entry takes 24 bytes with its quotes and comma, so a reply filled as far as possible
  // falls short of the limit by less than that, within the 30 allowed here.
  EXPECT_GT(reply.size(), kMaxPayload - 30) << "as many entries as fit";
  // The first entries, in order, as a whole JSON array.
  const std::size_t kept = std::count(reply.begin(), reply.end(), ',') + 1;
  // No entry contains a comma, so the number kept is the number of commas plus one.
  pass::EntryList first(found.begin(), found.begin() + static_cast<long>(kept));
  // Building a reply from just these entries gives the same bytes, so the cut leaves no mark in
  // the array itself.
  EXPECT_EQ(reply, ListReply(first).payload);
  EXPECT_EQ(ListReply(first).left_out, 0u);
  EXPECT_EQ(out.writes[3], reply) << "the loop goes on";
  // Both requests are cut alike, hence the same note twice. The total is exact, so the text has no
  // "or more".
  EXPECT_EQ(log.lines, std::vector<std::string>(
                           2, "search: " + std::to_string(found.size() - kept) +
                                  " of 100000 entries left out of the reply, which may hold "
                                  "1048576 bytes"));

  // Other replies: too long a message is cut; too large a reply is refused before a byte goes.
  const std::string long_message(2 * kMaxPayload, '&');
  const std::string cut = ErrorReply(long_message);
  EXPECT_LE(cut.size(), kMaxPayload);
  EXPECT_TRUE(cut.ends_with("\\u0026 [...]\"\n")) << cut.substr(cut.size() - 20);
  out = RecordingWriter();
  // One byte over the limit is refused before even the length is written, which leaves the stream
  // in a state where an error reply can still follow. Exactly the limit is accepted.
  auto refused = WriteFrame(out, std::string(kMaxPayload + 1, 'x'));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::kTooLarge);
  EXPECT_TRUE(out.writes.empty());
  EXPECT_TRUE(WriteFrame(out, std::string(kMaxPayload, 'x')).has_value());
}

TEST_F(RunTest, EachReplyServedInPartIsOneNoteThatTellsAll) {
  for (int i = 0; i < 100000; ++i) found.push_back("default:entry-" + std::to_string(1000000 + i));
  ways_left_out = 7;
  const std::string search = Frame(R"({"action":"search"})");
  ASSERT_TRUE(Run(search + search).has_value());
  // Both reasons for an incomplete list are joined by a semicolon in one note, so two requests
  // give two lines, not four.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(log.lines[0].starts_with(
      "search: 7 ways into folders reached again by links were not walked; "))
      << log.lines[0];
  EXPECT_TRUE(log.lines[0].ends_with(
      " of 100000 entries left out of the reply, which may hold 1048576 bytes"))
      << log.lines[0];
  EXPECT_EQ(log.lines[1], log.lines[0]);
}

TEST_F(RunTest, ReadFailuresAreReplied) {
  in = std::make_unique<StringReader>(Frame(R"({"action":"search"})"), StringReader::kNever, 2);
  // The input fails after two of the four bytes of the first length. The reply carries the read
  // error itself, not "unexpected EOF".
  auto r = host::Run(*in, out, services);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "read /dev/stdin: input/output error");
  EXPECT_EQ(out.All(), Frame("\"read /dev/stdin: input/output error\"\n"));

  // A failure while skipping the rest of a payload, after the reply went out.
  out = RecordingWriter();
  in = std::make_unique<StringReader>(Frame(R"({"action":"search"}         )"),
                                      StringReader::kNever, 4 + 20);
  // The value is 19 bytes long and the input fails 20 bytes into the payload, so the request can
  // be served. Its reply is followed by a second frame with the error from skipping the rest.
  r = host::Run(*in, out, services);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(out.writes.size(), 4u);
  EXPECT_EQ(out.writes[1], "[]\n");
  EXPECT_EQ(out.writes[3], "\"read /dev/stdin: input/output error\"\n");
}

TEST_F(RunTest, WriteFailures) {
  const std::string two = Frame(R"({"action":"search"})") + Frame(R"({"action":"search"})");
  // The length of a reply can't be written: nothing more is written, the write error returns.
  out.fail_at_ = 0;
  auto r = Run(two);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "write /dev/stdout: broken pipe");
  // The one write recorded is the failed one: no error reply is tried on an output that has just
  // failed.
  EXPECT_EQ(out.writes.size(), 1u);

  // The payload can't be written.
  out = RecordingWriter();
  out.fail_at_ = 1;
  r = Run(two);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "write /dev/stdout: broken pipe");
  EXPECT_EQ(out.writes.size(), 2u);

  // An error reply that can't be written: the failure being reported is returned.
  out = RecordingWriter();
  out.fail_at_ = 0;
  r = Run(Frame(R"({"action":"nope"})"));
  ASSERT_FALSE(r.has_value());
  // The failure that caused the reply is returned, not the broken pipe met while sending it.
  EXPECT_EQ(r.error().message, "Invalid action");
  EXPECT_EQ(out.writes.size(), 1u);
  out = RecordingWriter();
  out.fail_at_ = 1;
  EXPECT_EQ(SendError(Error{"boom"}, out).message, "boom");
  // "boom" with its quotes and line feed is seven bytes. The length was written before the payload
  // failed, so the receiver would be left with a frame that has no content.
  EXPECT_EQ(out.writes[0], std::string("\x07\0\0\0", 4));
}

}  // namespace
}  // namespace quenlow::host
