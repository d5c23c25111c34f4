#include "login/entry.h"

#include <re2/re2.h>

#include <cstring>
#include <memory>
#include <optional>

#include "base/path.h"
#include "base/unicode.h"
#include "base/wipe.h"
#include "login/otp.h"

namespace quenlow::login {
namespace {

RE2::Options PatternOptions() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

// The field patterns, in RE2's syntax: "(?i)" folds case as Unicode simple case folding does.
const RE2& UserPattern() {
  static const RE2 re("(?i)^(login|username|user):", PatternOptions());
  return re;
}
const RE2& UrlPattern() {
  static const RE2 re("(?i)^(url|link|website|web|site):", PatternOptions());
  return re;
}
const RE2& SecretPattern() {
  static const RE2 re("(?i)^totp(-secret)?:", PatternOptions());
  return re;
}

// s without the Unicode white space at both ends.
std::string_view TrimSpace(std::string_view s) {
  std::size_t start = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = DecodeRune(s.substr(i));
    bool space = !d.invalid() && IsSpace(d.rune);
    if (!space) {
      if (start == s.size()) start = i;
      end = i + d.size;
    }
    i += d.size;
  }
  return start == s.size() ? std::string_view() : s.substr(start, end - start);
}

// The value after the key of a field line, or nothing when line is no such line.
std::optional<std::string_view> FieldValue(std::string_view line, const RE2& re) {
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re)) return std::nullopt;
  // The match runs from the line's start up to and including the colon.
  std::size_t colon = line.find(':');
  return TrimSpace(line.substr(colon + 1));
}

// Reads lines of at most kMaxLine bytes, line feed included, holding no more than that of the
// text at a time.
class LineReader {
 public:
  explicit LineReader(Reader& in) : in_(in), buf_(new char[kMaxLine]) {}
  ~LineReader() { Wipe(buf_.get(), kMaxLine); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// The next line without its "\n" (or a final "\r"), valid until the next call; nothing at
  /// the end of the text or after a failed read. A line longer than kMaxLine is skipped whole,
  /// and skipped() counts it.
  std::optional<std::string_view> Next() {
    while (!done_) {
      char* start = buf_.get() + begin_;
      if (auto* nl =
              static_cast<char*>(std::memchr(start + scanned_, '\n', end_ - begin_ - scanned_))) {
        std::string_view line(start, static_cast<std::size_t>(nl - start));
        begin_ += line.size() + 1;
        scanned_ = 0;
        if (skipping_) {  // the end of an over-long line
          skipping_ = false;
          continue;
        }
        return DropCr(line);
      }
      const std::size_t rest = end_ - begin_;
      scanned_ = rest;
      if (rest >= kMaxLine || (skipping_ && rest > 0)) {  // no line feed within the limit
        if (!skipping_) ++skipped_;
        skipping_ = true;
        Wipe(buf_.get(), end_);
        begin_ = end_ = scanned_ = 0;
        continue;
      }
      if (ended_) {
        done_ = true;
        if (rest == 0 || skipping_) return std::nullopt;
        begin_ = end_;
        return DropCr(std::string_view(start, rest));  // a last line without "\n"
      }
      if (begin_ > 0) {
        std::memmove(buf_.get(), start, rest);
        begin_ = 0;
        end_ = rest;
        scanned_ = rest;
      }
      auto got = in_.Read(std::span<char>(buf_.get() + end_, kMaxLine - end_));
      const std::size_t n = got ? *got : 0;  // a failed read ends the text
      end_ += n;
      ended_ = n == 0;
    }
    return std::nullopt;
  }

  /// How many over-long lines have been skipped so far.
  std::size_t skipped() const { return skipped_; }

 private:
  static std::string_view DropCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  Reader& in_;
  std::unique_ptr<char[]> buf_;
  std::size_t begin_ = 0, end_ = 0;  // the unread part of buf_
  std::size_t scanned_ = 0;          // bytes after begin_ known to hold no line feed
  bool ended_ = false;
  bool done_ = false;
  bool skipping_ = false;  // within a line that is too long
  std::size_t skipped_ = 0;
};

// Whether line is one of the two forms that carry a one-time secret.
bool IsSecretLine(std::string_view line) {
  return line.starts_with("otpauth") ||
         RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), SecretPattern());
}

}  // namespace

Result<void> ParseTotp(std::string_view line, Login& login, std::time_t now) {
  if (!IsSecretLine(line)) return {};
  // The key URI is the line itself, or one made at its full size at once: no copy of the secret
  // is left unwiped.
  std::string made;
  WipeOnExit wipe_made(made);
  std::string_view uri = line;
  if (!line.starts_with("otpauth")) {
    constexpr std::string_view kPrefix = "otpauth://totp/?secret=";
    const std::string_view secret = TrimSpace(line.substr(line.find(':') + 1));
    made.reserve(kPrefix.size() + secret.size());
    made.append(kPrefix).append(secret);
    uri = made;
  }
  auto key = ParseKeyUri(uri);
  if (!key) return Fail(key.error());
  WipeOnExit wipe_secret(key->secret);
  std::string code = OtpCode(*key, static_cast<std::uint64_t>(now < 0 ? 0 : now));
  if (code.empty()) return Fail("otp: no code");
  Wipe(login.otp);
  login.otp = std::move(code);
  login.otp_label = std::move(key->label);
  return {};
}

Result<Login> ParseLogin(Reader& text, std::time_t now) {
  Login login;
  LineReader lines(text);
  auto first = lines.Next();
  if (lines.skipped() > 0) {
    return Fail("The entry's first line, its password, is longer than " + std::to_string(kMaxLine) +
                " bytes");
  }
  if (!first) return login;
  // Nothing of the entry is left behind in a refused login.
  auto refuse = [&login](const char* why) {
    Wipe(login.password);
    Wipe(login.otp);
    return Fail(why);
  };
  if (!IsValidUtf8(*first)) return refuse("The entry's password is not valid UTF-8");
  login.password = *first;
  const RE2& user = UserPattern();
  const RE2& url = UrlPattern();
  while (auto line = lines.Next()) {
    if (IsSecretLine(*line) && !IsValidUtf8(*line))
      return refuse("The entry's one-time secret is not valid UTF-8");
    (void)ParseTotp(*line, login, now);  // a line that yields no code costs only the code
    if (auto v = FieldValue(*line, user)) login.username = *v;
    if (login.url.empty()) {
      if (auto v = FieldValue(*line, url)) login.url = *v;
    }
  }
  if (!IsValidUtf8(login.username)) return refuse("The entry's user name is not valid UTF-8");
  if (!login.otp.empty() && TrimSpace(login.otp_label).empty()) login.otp_label = login.username;
  return login;
}

std::string GuessUsername(std::string_view entry, const System& sys) {
  bool has_separator = false;
  for (char c : entry) has_separator |= sys.IsSeparator(c);
  if (!has_separator) return "";
  return Base(entry, sys);
}

}  // namespace quenlow::login
