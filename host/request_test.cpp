/*
 * Feeds JSON text to ReadRequest through an in-memory reader and checks the decoded Request, the
 * exact failure message or the amount of input consumed. Two tables do most of the work: one pairs
 * payloads with the Request wanted, the other with the message wanted. Each row is run again with
 * the input handed over in tiny pieces, so a token split between reads has to decode like a whole
 * one. The later tests build their input in code, for sizes and depths too large to write out and
 * for a reader that fails. No state passes from one test to another.
 */
#include "host/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/string_reader.h"

namespace quenlow::host {

// Readable failures: the request's fields rather than its bytes.
void PrintTo(const Request& m, std::ostream* os) {
  *os << "{action=" << ::testing::PrintToString(m.action)
      << " domain=" << ::testing::PrintToString(m.domain)
      << " entry=" << ::testing::PrintToString(m.entry) << " fuzzy=" << m.settings.use_fuzzy
      << " stores=[";
  // PrintToString quotes and escapes, so a store with an empty name and path still shows up in the
  // failure text, as "":"".
  for (const auto& s : m.settings.custom_stores) {
    *os << ::testing::PrintToString(s.name) << ":" << ::testing::PrintToString(s.path) << " ";
  }
  *os << "]}";
}

namespace {

using testing::StringReader;

// The default chunk of 1 << 20 bytes is longer than any payload in the tables, so by default those
// arrive in one piece. The reader ends with this call; a test that also needs consumed() or a
// failing read has to build its own.
Result<Request> Read(const std::string& payload, std::size_t chunk = 1 << 20) {
  StringReader r(payload, chunk);
  return ReadRequest(r);
}

// Leaves action, domain and entry empty. The tables compare whole requests, so a reader that
// filled one of those by mistake would fail the row.
Request StoreRequest(std::vector<pass::StoreDefinition> stores, bool fuzzy = false) {
  Request m;
  m.settings.custom_stores = std::move(stores);
  m.settings.use_fuzzy = fuzzy;
  return m;
}

Request WithDomain(std::string domain) {
  Request m;
  m.domain = std::move(domain);
  return m;
}

// One row: name appears only in failure messages, and want is compared with the request's own
// equality, which covers the settings and every store in them.
struct Accepted {
  const char* name;
  std::string payload;
  Request want;
};

TEST(ReadRequest, Accepts) {
  Request full;
  full.action = "get";
  full.domain = "example.com";
  full.entry = "default:example.com/alice";
  full.settings.use_fuzzy = true;
  // The second store stands for the null in the JSON below. A null element still adds a store, one
  // with empty name and path, so the list has two elements and not one.
  full.settings.custom_stores = {{"work", "~/work"}, {"", ""}};
  const std::string full_json =
      R"({"settings":{"use_fuzzy_search":true,"customStores":[{"name":"work","path":"~/work"},null]},)"
      R"("action":"get","domain":"example.com","entry":"default:example.com/alice"})";

  Request action_only;
  action_only.action = "search";
  Request domain_only;
  domain_only.domain = "x";

  // Some literals are split in two because a \x escape takes in every hex digit that follows:
  // without the break after \xBF, the "e" of "ettings" would become part of the escape.
  const Accepted cases[] = {
      {"all fields", full_json, full},
      {"white space around tokens", " \t\r\n" + std::string(R"({ "action" : "search" })"),
       action_only},
      {"null request", "null", Request{}},
      {"empty object", "{}", Request{}},
      {"keys in any case", R"({"ACTION":"search"})", action_only},
      {"mixed case key", R"({"Action":"search"})", action_only},
      {"dotless i is no i", "{\"act\xC4\xB1on\":\"search\"}", Request{}},
      {"long s folds to s",
       "{\"\xC5\xBF"
       "ettings\":{\"use_fuzzy_search\":true}}",
       StoreRequest({}, true)},
      {"case-folded nested keys",
       R"({"Settings":{"CUSTOMSTORES":[{"NAME":"a","Path":"/p"}],"Use_Fuzzy_Search":true}})",
       StoreRequest({{"a", "/p"}}, true)},
      {"unknown keys skipped at every level",
       R"({"x":{"deep":[1,2,{"a":null}]},"settings":{"y":[],"customStores":[{"name":"a","z":true,"path":"p"}]},"action":"search"})",
       [] {
         // Unknown keys stand beside known ones at three depths: x in the request, y in the
         // settings and z in a store. The nested value of x has to be skipped to its exact end, or
         // "settings" and "action" would not be found.
         Request m = StoreRequest({{"a", "p"}});
         m.action = "search";
         return m;
       }()},
      {"null leaves a field empty", R"({"action":null,"settings":null,"domain":"x","entry":null})",
       domain_only},
      {"null use_fuzzy_search reads as false", R"({"settings":{"use_fuzzy_search":null}})",
       Request{}},
      {"null customStores", R"({"settings":{"customStores":null}})", Request{}},
      {"empty customStores", R"({"settings":{"customStores":[]}})", Request{}},
      {"null store element", R"({"settings":{"customStores":[null]}})", StoreRequest({{"", ""}})},
      {"later duplicate wins", R"({"action":"get","action":"search"})", action_only},
      {"later duplicate bool wins",
       R"({"settings":{"use_fuzzy_search":true,"use_fuzzy_search":false}})", Request{}},
      {"text after the value is ignored", R"({"action":"search"} trailing {garbage)", action_only},
      {"numbers of every form skipped", R"({"n":[0,-1,12.5e+3,1E-2,-0.0],"action":"search"})",
       action_only},
      {"unescaping", R"({"domain":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac"})",
       WithDomain("\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC")},
      {"surrogate pair", R"({"domain":"\ud83d\ude00"})", WithDomain("\xF0\x9F\x98\x80")},
      {"unpaired surrogates", R"({"domain":"a\ud83dz\ude00\ud83d\ud83d\ude00"})",
       WithDomain("a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80")},
      {"high surrogate before another escape", R"({"domain":"\ud83d\n"})",
       WithDomain("\xEF\xBF\xBD\n")},
      {"invalid UTF-8 becomes one U+FFFD per byte",
       "{\"domain\":\"a\xE2\x82z\xFF\xC3\xA9\xED\xA0\x80\"}",
       [] {
         // E2 82 is the start of a three-byte sequence cut short by z and gives two replacements,
         // FF gives one, C3 A9 is a valid character and stays, and ED A0 80 encodes a surrogate,
         // which UTF-8 forbids, and gives three: six replacements in all.
         Request m;
         m.domain =
             "a\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
         return m;
       }()},
      {"raw byte before an escaped character", "{\"domain\":\"\xC3\\u00a9\"}",
       WithDomain("\xEF\xBF\xBD\xC2\xA9")},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
      auto got = Read(c.payload, chunk);
      // The assertion has to return on failure because the next line dereferences got. The
      // streamed text, with its call to error(), is evaluated only on that failing branch.
      ASSERT_TRUE(got.has_value()) << c.name << " (chunk " << chunk << "): " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.name << " (chunk " << chunk << ")";
    }
  }
}

struct Refused {
  const char* name;
  std::string payload;
  std::string message;
};

// Messages are compared in full because Run sends this text on as the error reply. "EOF" is wanted
// where no value has begun, "unexpected EOF" where one has begun and is cut off.
TEST(ReadRequest, Refuses) {
  // Two rows worth tracing: in {"a":01} the number is complete after 0, so the 1 is reported as a
  // stray character after the pair. In {"action":1,"domain":"x"x} the type fault comes first, yet
  // the later syntax fault is reported, so a type fault has to be held back until the whole value
  // has been read.
  const Refused cases[] = {
      {"no bytes", "", "EOF"},
      {"white space only", " \n\t\r ", "EOF"},
      {"ends inside an object", R"({"action":"get")", "unexpected EOF"},
      {"ends inside a string", R"({"action":"ge)", "unexpected EOF"},
      {"ends inside an escape", R"({"action":"\u00)", "unexpected EOF"},
      {"ends inside a literal", R"({"a":tru)", "unexpected EOF"},
      {"ends inside a number", R"({"a":-)", "unexpected EOF"},
      {"ends after a key", R"({"action")", "unexpected EOF"},
      {"ends inside an unknown value", R"({"x":[[[)", "unexpected EOF"},
      {"array", "[]", "json: cannot unmarshal array into msg of type object"},
      {"string", R"("get")", "json: cannot unmarshal string into msg of type object"},
      {"number", "42", "json: cannot unmarshal number into msg of type object"},
      {"boolean", "true", "json: cannot unmarshal bool into msg of type object"},
      {"number action", R"({"action":1})",
       "json: cannot unmarshal number into msg.action of type string"},
      {"object domain", R"({"domain":{}})",
       "json: cannot unmarshal object into msg.domain of type string"},
      {"array entry", R"({"entry":["a"]})",
       "json: cannot unmarshal array into msg.entry of type string"},
      {"quoted true for use_fuzzy_search", R"({"settings":{"use_fuzzy_search":"true"}})",
       "json: cannot unmarshal string into Config.use_fuzzy_search of type bool"},
      {"number for use_fuzzy_search", R"({"settings":{"use_fuzzy_search":1}})",
       "json: cannot unmarshal number into Config.use_fuzzy_search of type bool"},
      {"object customStores", R"({"settings":{"customStores":{}}})",
       "json: cannot unmarshal object into Config.customStores of type array"},
      {"string store element", R"({"settings":{"customStores":["a"]}})",
       "json: cannot unmarshal string into Config.customStores of type object"},
      {"number store name", R"({"settings":{"customStores":[{"name":5}]}})",
       "json: cannot unmarshal number into StoreDefinition.name of type string"},
      {"array settings", R"({"settings":[]})",
       "json: cannot unmarshal array into msg.settings of type object"},
      {"first type fault is reported", R"({"action":1,"domain":true})",
       "json: cannot unmarshal number into msg.action of type string"},
      {"syntax fault wins over an earlier type fault", R"({"action":1,"domain":"x"x})",
       "invalid character 'x' after object key:value pair"},
      {"truncation wins over a type fault", R"({"action":1,)", "unexpected EOF"},
      {"stray character", "x", "invalid character 'x' looking for beginning of value"},
      {"missing comma", R"({"action":"get" "domain":"x"})",
       "invalid character '\"' after object key:value pair"},
      {"missing colon", R"({"action" "get"})", "invalid character '\"' after object key"},
      {"unquoted key", R"({action:"get"})",
       "invalid character 'a' looking for beginning of object key string"},
      {"trailing comma in object", R"({"action":"get",})",
       "invalid character '}' looking for beginning of object key string"},
      {"trailing comma in array", R"({"x":[1,]})",
       "invalid character ']' looking for beginning of value"},
      {"trailing comma in stores", R"({"settings":{"customStores":[null,]}})",
       "invalid character ']' looking for beginning of value"},
      {"raw line feed in a string", "{\"action\":\"g\net\"}",
       "invalid character '\\n' in string literal"},
      {"raw control byte in a string", "{\"action\":\"\x01\"}",
       "invalid character '\\x01' in string literal"},
      {"bad escape", R"({"action":"\x"})", "invalid character 'x' in string escape code"},
      {"bad hex escape", R"({"action":"\u12g4"})",
       "invalid character 'g' in \\u hexadecimal character escape"},
      {"bad literal", R"({"a":trux})", "invalid character 'x' in literal true (expecting 'e')"},
      {"bad null", R"({"action":nul})", "invalid character '}' in literal null (expecting 'l')"},
      {"bad number", R"({"a":-x})", "invalid character 'x' in numeric literal"},
      {"bad fraction", R"({"a":1.})",
       "invalid character '}' after decimal point in numeric literal"},
      {"bad exponent", R"({"a":1e+})", "invalid character '}' in exponent of numeric literal"},
      {"leading zero", R"({"a":01})", "invalid character '1' after object key:value pair"},
      {"array element separator", R"({"a":[1 2]})", "invalid character '2' after array element"},
      {"apostrophe", "{'a':1}",
       "invalid character '\\'' looking for beginning of object key string"},
      {"byte above ASCII", "\xC3\xA9", "invalid character '\\xc3' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    // The same text is wanted for both chunk sizes: where a read happens to end must not change
    // which fault is found or how it is worded.
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}}) {
      auto got = Read(c.payload, chunk);
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().message, c.message) << c.name << " (chunk " << chunk << ")";
    }
  }
}

// With one-byte chunks the reader can't take in bytes beyond the ones it asked for, which makes
// consumed() exact. Larger chunks could leave part of the second object in the reader's own
// buffer.
TEST(ReadRequest, StopsAtTheEndOfTheValue) {
  StringReader r(R"({"action":"get"}{"action":"search"})", 1);
  auto got = ReadRequest(r);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->action, "get");
  // The first object is 16 bytes long, and the brace that closes it is the last byte taken.
  EXPECT_EQ(r.consumed(), std::string(R"({"action":"get"})").size());
}

// The input fails before its first byte. The read error has to come through with its own message
// and not be taken for an empty payload, which would give "EOF".
TEST(ReadRequest, ReportsAReadFailure) {
  StringReader r("{}", StringReader::kNever, 0);
  auto got = ReadRequest(r);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "read /dev/stdin: input/output error");
}

TEST(ReadRequest, BoundsWhatARequestHolds) {
  // A key longer than any the reader knows matches none, whatever it starts with.
  for (const std::string& key : {std::string(100000, 'k'), "action" + std::string(100000, ' ')}) {
    auto got = Read("{\"" + key + R"(":"get","action":"search"})");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->action, "search");
  }
  // A key that folds to a known one at its longest spelling still matches.
  std::string folded;
  // Each s becomes U+017F, two bytes in UTF-8. The key has 16 characters, two of them s, so this
  // spelling takes 18 bytes: a limit on key length set at 16 bytes would lose it.
  for (char c : std::string("use_fuzzy_search"))
    folded += c == 's' ? "\xC5\xBF" : std::string(1, c);
  auto fuzzy = Read("{\"settings\":{\"" + folded + R"(":true}})");
  ASSERT_TRUE(fuzzy.has_value()) << fuzzy.error().message;
  EXPECT_TRUE(fuzzy->settings.use_fuzzy);

  // Builds a request with n null stores; n = 2 gives [null,null]. A null is enough, since each one
  // adds a store.
  auto stores = [](std::size_t n) {
    std::string s = R"({"settings":{"customStores":[)";
    for (std::size_t i = 0; i < n; ++i) s += i == 0 ? "null" : ",null";
    return s + "]}}";
  };
  // The limit is inclusive: 1024 stores are read, and 1025 fail the request as a whole rather than
  // being cut to the limit.
  auto most = Read(stores(kMaxStores));
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(most->settings.custom_stores.size(), kMaxStores);
  auto more = Read(stores(kMaxStores + 1));
  ASSERT_FALSE(more.has_value());
  // The number is spelled out here, so a change of kMaxStores has to be matched in this text.
  EXPECT_EQ(more.error().message, "the settings name more than 1024 stores");
  EXPECT_EQ(more.error().code, ErrorCode::kTooLarge);
}

TEST(ReadRequest, DeepNestingNeverOverflowsTheStack) {
  // A reader that called itself for each level would, at only 100 bytes a level, need 100 MB of
  // stack, far beyond the 8 MB common on Linux.
  const std::size_t depth = 1'000'000;
  // An unknown value nested a million levels deep is skipped.
  auto skipped = Read(R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
                      R"(,"action":"search"})");
  ASSERT_TRUE(skipped.has_value()) << skipped.error().message;
  // Finding the action behind the nested value shows that the skip ended at the matching bracket,
  // neither early nor late.
  EXPECT_EQ(skipped->action, "search");
  // Objects too; the same depth, cut short, is a truncation and not a crash.
  std::string objects;
  // Each round adds five bytes and opens an object that is not closed again, so the input ends a
  // million objects deep.
  for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
  auto truncated = Read("{\"x\":" + objects);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().message, "unexpected EOF");
  // As the value of a wrong type in a known field.
  auto mistyped = Read(R"({"action":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
  // The type is wrong from the first bracket, but the array still has to be read to its end in
  // case a syntax fault follows. That path, too, must do without a call per level.
  ASSERT_FALSE(mistyped.has_value());
  EXPECT_EQ(mistyped.error().message,
            "json: cannot unmarshal array into msg.action of type string");
}

}  // namespace
}  // namespace quenlow::host
