#include "host/request.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hex.h"
#include "base/unicode.h"

namespace quenlow::host {
namespace {

constexpr int kEnd = -1;

// What is kept of an object's key: more than any key the reader knows can take, however it is
// spelt ("use_fuzzy_search" in letters that fold to ASCII takes 48 bytes at most), so that a key
// no reader knows costs no memory however long it is.
constexpr std::size_t kMaxKey = 64;

bool IsJsonSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Names a byte for a message: 'x', or an escape for what would not show plainly.
std::string QuoteChar(int c) {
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
  return std::string{'\'', '\\', 'x', kHexDigits[(c >> 4) & 15], kHexDigits[c & 15], '\''};
}

// The JSON type a value starting with c has, or nullptr when no value starts with c.
const char* TypeOf(int c) {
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
      return (c == '-' || IsDigit(c)) ? "number" : nullptr;
  }
}

// Whether key equals target (lower-case ASCII) under Unicode simple case folding. Besides the
// ASCII letters, exactly two characters fold to an ASCII letter: U+017F LATIN SMALL LETTER LONG S
// to "s" and U+212A KELVIN SIGN to "k".
bool KeyIs(std::string_view key, std::string_view target) {
  std::size_t t = 0;
  for (std::size_t i = 0; i < key.size();) {
    Decoded d = DecodeRune(key.substr(i));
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
  explicit Parser(Reader& in) : in_(in) {}

  Result<Request> Run() {
    SkipSpace();
    int c = Peek();
    if (c == kEnd) return Fail(fatal_ ? *fatal_ : Error{kEndOfInputText, ErrorCode::kEndOfInput});
    Request m;
    bool ok;
    if (c == '{') {
      Next();
      ok = ReadObject([&](const std::string& key) { return ReadRequestMember(key, m); });
    } else if (c == 'n') {
      ok = ReadNull();
    } else {
      ok = Mismatch(c, "msg", "object");
    }
    if (!ok) return Fail(*fatal_);
    if (type_error_) return Fail(*type_error_);
    return m;
  }

 private:
  // ---- bytes ----

  bool Fill() {
    if (end_) return false;
    auto got = in_.Read(buf_);
    if (!got) {
      SetFatal(got.error());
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

  int Peek() {
    if (pos_ == len_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buf_[pos_]);
  }

  int Next() {
    int c = Peek();
    if (c != kEnd) ++pos_;
    return c;
  }

  void SkipSpace() {
    while (IsJsonSpace(Peek())) ++pos_;
  }

  // ---- failures ----

  void SetFatal(Error e) {
    if (!fatal_) fatal_ = std::move(e);
  }

  bool UnexpectedEnd() {
    SetFatal(Error{kUnexpectedEndText, ErrorCode::kUnexpectedEnd});
    return false;
  }

  // A syntax fault at byte c (or the end of the input).
  bool Syntax(int c, std::string_view context) {
    if (c == kEnd) return UnexpectedEnd();
    SetFatal(Error{"invalid character " + QuoteChar(c) + " " + std::string(context)});
    return false;
  }

  // A value of the wrong type starts with c where `expected` was wanted. The first such fault is
  // kept; the value is still read through, so that a later syntax fault wins.
  bool Mismatch(int c, std::string_view where, std::string_view expected) {
    if (const char* found = TypeOf(c); found != nullptr && !type_error_) {
      type_error_ = Error{"json: cannot unmarshal " + std::string(found) + " into " +
                          std::string(where) + " of type " + std::string(expected)};
    }
    return SkipValue();
  }

  // ---- tokens ----

  // The rest of a literal whose first letter has been read.
  bool ReadLiteral(std::string_view word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      int c = Next();
      if (c != static_cast<unsigned char>(word[i])) {
        if (c == kEnd) return UnexpectedEnd();
        return Syntax(c, "in literal " + std::string(word) + " (expecting " +
                             QuoteChar(static_cast<unsigned char>(word[i])) + ")");
      }
    }
    return true;
  }

  // A null whose "n" is the next byte: a value that leaves its field as it is.
  bool ReadNull() {
    ++pos_;
    return ReadLiteral("null");
  }

  // A number whose first byte c has been read.
  bool ReadNumber(int c) {
    if (c == '-') {
      c = Next();
      if (!IsDigit(c)) return Syntax(c, "in numeric literal");
    }
    if (c != '0') {
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == '.') {
      ++pos_;
      c = Next();
      if (!IsDigit(c)) return Syntax(c, "after decimal point in numeric literal");
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      c = Next();
      if (!IsDigit(c)) return Syntax(c, "in exponent of numeric literal");
      while (IsDigit(Peek())) ++pos_;
    }
    return true;
  }

  // The rest of a string whose opening quotation mark has been read, unescaped into out (or
  // dropped when out is null), of which only the first max bytes are kept. Bytes that are not
  // valid UTF-8 become U+FFFD, one for each byte.
  bool ReadString(std::string* out, std::size_t max = SIZE_MAX) {
    bool raw_non_ascii = false;
    char32_t high = 0;  // a high surrogate escape waiting for its low half
    auto put = [&](char32_t r) {
      if (out && out->size() < max) AppendRune(*out, r);
    };
    auto flush_high = [&] {
      if (high != 0) put(kReplacementChar);
      high = 0;
    };
    for (;;) {
      if (pos_ == len_ && !Fill()) return UnexpectedEnd();
      std::size_t start = pos_;
      while (pos_ < len_) {
        auto b = static_cast<unsigned char>(buf_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        raw_non_ascii |= b >= 0x80;
        ++pos_;
      }
      if (pos_ > start) {
        flush_high();
        if (out && out->size() < max) {
          out->append(buf_.data() + start, std::min(pos_ - start, max - out->size()));
        }
      }
      if (pos_ == len_) continue;
      auto b = static_cast<unsigned char>(buf_[pos_++]);
      if (b == '"') {
        flush_high();
        // Escapes always produce whole sequences, so checking the finished string finds exactly
        // the raw bytes that were not valid UTF-8.
        if (out && raw_non_ascii) *out = ToValidUtf8(*out);
        return true;
      }
      if (b < 0x20) return Syntax(b, "in string literal");
      int e = Next();
      if (e != 'u') flush_high();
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
            int h = Next();
            int v = HexValue(h);
            if (v < 0) return Syntax(h, "in \\u hexadecimal character escape");
            r = r << 4 | static_cast<char32_t>(v);
          }
          if (high != 0) {
            if (r >= 0xDC00 && r <= 0xDFFF) {
              put(0x10000 + ((high - 0xD800) << 10) + (r - 0xDC00));
              high = 0;
              break;
            }
            flush_high();
          }
          if (r >= 0xD800 && r <= 0xDBFF) {
            high = r;
          } else if (r >= 0xDC00 && r <= 0xDFFF) {
            put(kReplacementChar);
          } else {
            put(r);
          }
          break;
        }
        default:
          return Syntax(e, "in string escape code");
      }
    }
  }

  // An object key and the colon after it; the opening quotation mark is still to be read.
  bool ReadKey(std::string* key) {
    SkipSpace();
    int c = Next();
    if (c != '"') return Syntax(c, "looking for beginning of object key string");
    if (!ReadString(key, kMaxKey)) return false;
    SkipSpace();
    c = Next();
    if (c != ':') return Syntax(c, "after object key");
    return true;
  }

  // Reads and discards one value of any type, however deeply nested, without recursion.
  bool SkipValue() {
    std::string open;  // the containers entered, innermost last
    for (;;) {
      SkipSpace();
      int c = Next();
      bool complete = true;  // whether a whole value has just been read
      switch (c) {
        case '{':
          SkipSpace();
          if (Peek() == '}') {
            ++pos_;
          } else {
            if (!ReadKey(nullptr)) return false;
            open.push_back('{');
            complete = false;
          }
          break;
        case '[':
          SkipSpace();
          if (Peek() == ']') {
            ++pos_;
          } else {
            open.push_back('[');
            complete = false;
          }
          break;
        case '"':
          if (!ReadString(nullptr)) return false;
          break;
        case 't':
          if (!ReadLiteral("true")) return false;
          break;
        case 'f':
          if (!ReadLiteral("false")) return false;
          break;
        case 'n':
          if (!ReadLiteral("null")) return false;
          break;
        default:
          if (c != '-' && !IsDigit(c)) return Syntax(c, "looking for beginning of value");
          if (!ReadNumber(c)) return false;
      }
      // After a complete value, close every container that ends here, until one goes on.
      while (complete) {
        if (open.empty()) return true;
        SkipSpace();
        int d = Next();
        if (open.back() == '{') {
          if (d == ',') {
            if (!ReadKey(nullptr)) return false;
            complete = false;
          } else if (d == '}') {
            open.pop_back();
          } else {
            return Syntax(d, "after object key:value pair");
          }
        } else {
          if (d == ',') {
            complete = false;
          } else if (d == ']') {
            open.pop_back();
          } else {
            return Syntax(d, "after array element");
          }
        }
      }
    }
  }

  // ---- records ----

  // The members of an object whose opening brace has been read; member(key) reads each value.
  template <class F>
  bool ReadObject(F&& member) {
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      std::string key;
      if (!ReadKey(&key)) return false;
      SkipSpace();
      if (!member(key)) return false;
      SkipSpace();
      int c = Next();
      if (c == '}') return true;
      if (c != ',') return Syntax(c, "after object key:value pair");
    }
  }

  bool ReadStringField(std::string& field, std::string_view where) {
    int c = Peek();
    if (c == '"') {
      ++pos_;
      std::string v;
      if (!ReadString(&v)) return false;
      field = std::move(v);
      return true;
    }
    if (c == 'n') return ReadNull();
    return Mismatch(c, where, "string");
  }

  bool ReadBoolField(bool& field, std::string_view where) {
    int c = Peek();
    if (c == 't' || c == 'f') {
      ++pos_;
      if (!ReadLiteral(c == 't' ? "true" : "false")) return false;
      field = c == 't';
      return true;
    }
    if (c == 'n') return ReadNull();
    return Mismatch(c, where, "bool");
  }

  // An object or null into a record; member reads each of its values.
  template <class F>
  bool ReadRecord(std::string_view where, F&& member) {
    int c = Peek();
    if (c == '{') {
      ++pos_;
      return ReadObject(member);
    }
    if (c == 'n') return ReadNull();
    return Mismatch(c, where, "object");
  }

  bool ReadStoreMember(const std::string& key, pass::StoreDefinition& s) {
    if (KeyIs(key, "name")) return ReadStringField(s.name, "StoreDefinition.name");
    if (KeyIs(key, "path")) return ReadStringField(s.path, "StoreDefinition.path");
    return SkipValue();
  }

  bool ReadStores(std::vector<pass::StoreDefinition>& stores) {
    int c = Peek();
    if (c == 'n') return ReadNull();
    if (c != '[') return Mismatch(c, "Config.customStores", "array");
    ++pos_;
    stores.clear();
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      c = Peek();
      if (stores.size() == kMaxStores) {
        SetFatal(Error{"the settings name more than " + std::to_string(kMaxStores) + " stores",
                       ErrorCode::kTooLarge});
        return false;
      }
      pass::StoreDefinition& s = stores.emplace_back();
      if (c == 'n') {
        if (!ReadNull()) return false;
      } else if (c == '{') {
        ++pos_;
        if (!ReadObject([&](const std::string& key) { return ReadStoreMember(key, s); })) {
          return false;
        }
      } else if (!Mismatch(c, "Config.customStores", "object")) {
        return false;
      }
      SkipSpace();
      c = Next();
      if (c == ']') return true;
      if (c != ',') return Syntax(c, "after array element");
    }
  }

  bool ReadSettingsMember(const std::string& key, Settings& cfg) {
    if (KeyIs(key, "use_fuzzy_search"))
      return ReadBoolField(cfg.use_fuzzy, "Config.use_fuzzy_search");
    if (KeyIs(key, "customstores")) return ReadStores(cfg.custom_stores);
    return SkipValue();
  }

  bool ReadRequestMember(const std::string& key, Request& m) {
    if (KeyIs(key, "action")) return ReadStringField(m.action, "msg.action");
    if (KeyIs(key, "domain")) return ReadStringField(m.domain, "msg.domain");
    if (KeyIs(key, "entry")) return ReadStringField(m.entry, "msg.entry");
    if (KeyIs(key, "settings")) {
      return ReadRecord("msg.settings",
                        [&](const std::string& k) { return ReadSettingsMember(k, m.settings); });
    }
    return SkipValue();
  }

  Reader& in_;
  std::array<char, 8192> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool end_ = false;
  std::optional<Error> fatal_;       // a syntax fault, truncation or read failure: reading stops
  std::optional<Error> type_error_;  // the first value of a wrong type: reading goes on
};

}  // namespace

Result<Request> ReadRequest(Reader& payload) { return Parser(payload).Run(); }

}  // namespace quenlow::host
