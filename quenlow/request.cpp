#include "quenlow/request.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace quenlow {
namespace {

constexpr int kEnd = -1;

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Names a byte for a message: 'x', or an escape for what would not show plainly.
std::string quoteChar(int c) {
  static const char hex[] = "0123456789abcdef";
  switch (c) {
    case '\'':
      return "'\\''";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7f) return std::string{'\'', static_cast<char>(c), '\''};
  return std::string{'\'', '\\', 'x', hex[(c >> 4) & 15], hex[c & 15], '\''};
}

// The JSON type a value starting with c has, or nullptr when no value starts with c.
const char* typeOf(int c) {
  switch (c) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return (c == '-' || isDigit(c)) ? "number" : nullptr;
  }
}

// Whether key equals target (lower-case ASCII) under Unicode simple case folding. Besides the
// ASCII letters, exactly two characters fold to an ASCII letter: U+017F LATIN SMALL LETTER LONG S
// to "s" and U+212A KELVIN SIGN to "k".
bool keyIs(std::string_view key, std::string_view target) {
  std::size_t t = 0;
  for (std::size_t i = 0; i < key.size();) {
    platform::Decoded d = platform::DecodeRune(key.substr(i));
    i += d.size;
    char32_t r = d.rune;
    if (r >= 'A' && r <= 'Z') r += 'a' - 'A';
    if (r == 0x017F) r = 's';
    if (r == 0x212A) r = 'k';
    if (t >= target.size() || r != static_cast<unsigned char>(target[t])) return false;
    ++t;
  }
  return t == target.size();
}

class Parser {
 public:
  explicit Parser(platform::Reader& in) : in_(in) {}

  Result<msg> Run() {
    skipSpace();
    int c = peek();
    if (c == kEnd) return fail(fatal_ ? *fatal_ : Error{kEOF});
    msg m;
    bool ok;
    if (c == '{') {
      next();
      ok = readObject([&](const std::string& key) { return readMsgMember(key, m); });
    } else if (c == 'n') {
      next();
      ok = readLiteral("null");
    } else {
      ok = mismatch(c, "msg", "object");
    }
    if (!ok) return fail(*fatal_);
    if (type_error_) return fail(*type_error_);
    return m;
  }

 private:
  // ---- bytes ----

  bool fill() {
    if (end_) return false;
    auto got = in_.Read(buf_);
    if (!got) {
      setFatal(got.error());
      end_ = true;
      return false;
    }
    if (*got == 0) {
      end_ = true;
      return false;
    }
    pos_ = 0;
    len_ = *got;
    return true;
  }

  int peek() {
    if (pos_ == len_ && !fill()) return kEnd;
    return static_cast<unsigned char>(buf_[pos_]);
  }

  int next() {
    int c = peek();
    if (c != kEnd) ++pos_;
    return c;
  }

  void skipSpace() {
    while (isSpace(peek())) ++pos_;
  }

  // ---- failures ----

  void setFatal(Error e) {
    if (!fatal_) fatal_ = std::move(e);
  }

  bool unexpectedEOF() {
    setFatal(Error{kUnexpectedEOF});
    return false;
  }

  // A syntax fault at byte c (or the end of the input).
  bool syntax(int c, std::string_view context) {
    if (c == kEnd) return unexpectedEOF();
    setFatal(Error{"invalid character " + quoteChar(c) + " " + std::string(context)});
    return false;
  }

  // A value of the wrong type starts with c where `expected` was wanted. The first such fault is
  // kept; the value is still read through, so that a later syntax fault wins.
  bool mismatch(int c, std::string_view where, std::string_view expected) {
    if (const char* found = typeOf(c); found != nullptr && !type_error_) {
      type_error_ = Error{"json: cannot unmarshal " + std::string(found) + " into " +
                          std::string(where) + " of type " + std::string(expected)};
    }
    return skipValue();
  }

  // ---- tokens ----

  // The rest of a literal whose first letter has been read.
  bool readLiteral(std::string_view word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      int c = next();
      if (c != static_cast<unsigned char>(word[i])) {
        if (c == kEnd) return unexpectedEOF();
        return syntax(c, "in literal " + std::string(word) + " (expecting " +
                             quoteChar(static_cast<unsigned char>(word[i])) + ")");
      }
    }
    return true;
  }

  // A number whose first byte c has been read.
  bool readNumber(int c) {
    if (c == '-') {
      c = next();
      if (!isDigit(c)) return syntax(c, "in numeric literal");
    }
    if (c != '0') {
      while (isDigit(peek())) ++pos_;
    }
    if (peek() == '.') {
      ++pos_;
      c = next();
      if (!isDigit(c)) return syntax(c, "after decimal point in numeric literal");
      while (isDigit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      c = next();
      if (!isDigit(c)) return syntax(c, "in exponent of numeric literal");
      while (isDigit(peek())) ++pos_;
    }
    return true;
  }

  // The rest of a string whose opening quotation mark has been read, unescaped into out (or
  // dropped when out is null). Bytes that are not valid UTF-8 become U+FFFD, one for each byte.
  bool readString(std::string* out) {
    bool raw_non_ascii = false;
    char32_t high = 0;  // a high surrogate escape waiting for its low half
    auto put = [&](char32_t r) {
      if (out) platform::AppendRune(*out, r);
    };
    auto flushHigh = [&] {
      if (high != 0) put(platform::kReplacementChar);
      high = 0;
    };
    for (;;) {
      if (pos_ == len_ && !fill()) return unexpectedEOF();
      std::size_t start = pos_;
      while (pos_ < len_) {
        auto b = static_cast<unsigned char>(buf_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        raw_non_ascii |= b >= 0x80;
        ++pos_;
      }
      if (pos_ > start) {
        flushHigh();
        if (out) out->append(buf_.data() + start, pos_ - start);
      }
      if (pos_ == len_) continue;
      auto b = static_cast<unsigned char>(buf_[pos_++]);
      if (b == '"') {
        flushHigh();
        // Escapes always produce whole sequences, so checking the finished string finds exactly
        // the raw bytes that were not valid UTF-8.
        if (out && raw_non_ascii) *out = platform::ToValidUTF8(*out);
        return true;
      }
      if (b < 0x20) return syntax(b, "in string literal");
      int e = next();
      if (e != 'u') flushHigh();
      switch (e) {
        case '"':
        case '\\':
        case '/':
          put(static_cast<char32_t>(e));
          break;
        case 'b':
          put('\b');
          break;
        case 'f':
          put('\f');
          break;
        case 'n':
          put('\n');
          break;
        case 'r':
          put('\r');
          break;
        case 't':
          put('\t');
          break;
        case 'u': {
          char32_t r = 0;
          for (int i = 0; i < 4; ++i) {
            int h = next();
            int v = hexValue(h);
            if (v < 0) return syntax(h, "in \\u hexadecimal character escape");
            r = r << 4 | static_cast<char32_t>(v);
          }
          if (high != 0) {
            if (r >= 0xDC00 && r <= 0xDFFF) {
              put(0x10000 + ((high - 0xD800) << 10) + (r - 0xDC00));
              high = 0;
              break;
            }
            flushHigh();
          }
          if (r >= 0xD800 && r <= 0xDBFF) {
            high = r;
          } else if (r >= 0xDC00 && r <= 0xDFFF) {
            put(platform::kReplacementChar);
          } else {
            put(r);
          }
          break;
        }
        default:
          return syntax(e, "in string escape code");
      }
    }
  }

  // An object key and the colon after it; the opening quotation mark is still to be read.
  bool readKey(std::string* key) {
    skipSpace();
    int c = next();
    if (c != '"') return syntax(c, "looking for beginning of object key string");
    if (!readString(key)) return false;
    skipSpace();
    c = next();
    if (c != ':') return syntax(c, "after object key");
    return true;
  }

  // Reads and discards one value of any type, however deeply nested, without recursion.
  bool skipValue() {
    std::string open;  // the containers entered, innermost last
    for (;;) {
      skipSpace();
      int c = next();
      bool complete = true;  // whether a whole value has just been read
      switch (c) {
        case '{':
          skipSpace();
          if (peek() == '}') {
            ++pos_;
          } else {
            if (!readKey(nullptr)) return false;
            open.push_back('{');
            complete = false;
          }
          break;
        case '[':
          skipSpace();
          if (peek() == ']') {
            ++pos_;
          } else {
            open.push_back('[');
            complete = false;
          }
          break;
        case '"':
          if (!readString(nullptr)) return false;
          break;
        case 't':
          if (!readLiteral("true")) return false;
          break;
        case 'f':
          if (!readLiteral("false")) return false;
          break;
        case 'n':
          if (!readLiteral("null")) return false;
          break;
        default:
          if (c != '-' && !isDigit(c)) return syntax(c, "looking for beginning of value");
          if (!readNumber(c)) return false;
      }
      // After a complete value, close every container that ends here, until one goes on.
      while (complete) {
        if (open.empty()) return true;
        skipSpace();
        int d = next();
        if (open.back() == '{') {
          if (d == ',') {
            if (!readKey(nullptr)) return false;
            complete = false;
          } else if (d == '}') {
            open.pop_back();
          } else {
            return syntax(d, "after object key:value pair");
          }
        } else {
          if (d == ',') {
            complete = false;
          } else if (d == ']') {
            open.pop_back();
          } else {
            return syntax(d, "after array element");
          }
        }
      }
    }
  }

  // ---- records ----

  // The members of an object whose opening brace has been read; member(key) reads each value.
  template <class F>
  bool readObject(F&& member) {
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      std::string key;
      if (!readKey(&key)) return false;
      skipSpace();
      if (!member(key)) return false;
      skipSpace();
      int c = next();
      if (c == '}') return true;
      if (c != ',') return syntax(c, "after object key:value pair");
    }
  }

  bool readStringField(std::string& field, std::string_view where) {
    int c = peek();
    if (c == '"') {
      ++pos_;
      std::string v;
      if (!readString(&v)) return false;
      field = std::move(v);
      return true;
    }
    if (c == 'n') {
      ++pos_;
      return readLiteral("null");
    }
    return mismatch(c, where, "string");
  }

  bool readBoolField(bool& field, std::string_view where) {
    int c = peek();
    if (c == 't' || c == 'f') {
      ++pos_;
      if (!readLiteral(c == 't' ? "true" : "false")) return false;
      field = c == 't';
      return true;
    }
    if (c == 'n') {
      ++pos_;
      return readLiteral("null");
    }
    return mismatch(c, where, "bool");
  }

  // An object or null into a record; member reads each of its values.
  template <class F>
  bool readRecord(std::string_view where, F&& member) {
    int c = peek();
    if (c == '{') {
      ++pos_;
      return readObject(member);
    }
    if (c == 'n') {
      ++pos_;
      return readLiteral("null");
    }
    return mismatch(c, where, "object");
  }

  bool readStoreMember(const std::string& key, StoreDefinition& s) {
    if (keyIs(key, "name")) return readStringField(s.Name, "StoreDefinition.name");
    if (keyIs(key, "path")) return readStringField(s.Path, "StoreDefinition.path");
    return skipValue();
  }

  bool readStores(std::vector<StoreDefinition>& stores) {
    int c = peek();
    if (c == 'n') {
      ++pos_;
      return readLiteral("null");
    }
    if (c != '[') return mismatch(c, "Config.customStores", "array");
    ++pos_;
    stores.clear();
    skipSpace();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      c = peek();
      StoreDefinition& s = stores.emplace_back();
      if (c == 'n') {
        ++pos_;
        if (!readLiteral("null")) return false;
      } else if (c == '{') {
        ++pos_;
        if (!readObject([&](const std::string& key) { return readStoreMember(key, s); })) {
          return false;
        }
      } else if (!mismatch(c, "Config.customStores", "object")) {
        return false;
      }
      skipSpace();
      c = next();
      if (c == ']') return true;
      if (c != ',') return syntax(c, "after array element");
    }
  }

  bool readConfigMember(const std::string& key, Config& cfg) {
    if (keyIs(key, "use_fuzzy_search")) return readBoolField(cfg.UseFuzzy, "Config.use_fuzzy_search");
    if (keyIs(key, "customstores")) return readStores(cfg.CustomStores);
    return skipValue();
  }

  bool readMsgMember(const std::string& key, msg& m) {
    if (keyIs(key, "action")) return readStringField(m.Action, "msg.action");
    if (keyIs(key, "domain")) return readStringField(m.Domain, "msg.domain");
    if (keyIs(key, "entry")) return readStringField(m.Entry, "msg.entry");
    if (keyIs(key, "settings")) {
      return readRecord("msg.settings", [&](const std::string& k) {
        return readConfigMember(k, m.Settings);
      });
    }
    return skipValue();
  }

  platform::Reader& in_;
  std::array<char, 8192> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool end_ = false;
  std::optional<Error> fatal_;       // a syntax fault, truncation or read failure: reading stops
  std::optional<Error> type_error_;  // the first value of a wrong type: reading goes on
};

}  // namespace

Result<msg> ReadRequest(platform::Reader& payload) { return Parser(payload).Run(); }

}  // namespace quenlow
