/*
 * Turns an otpauth key URI into an OtpKey and an OtpKey into the code to type. ParseKeyUri splits
 * the URI, percent-decodes its parts, passes the secret through DecodeBase32 and checks the
 * numbers; OtpCode then relies on those checks, dividing by the period and using the digits
 * without testing them again. Strings that carry the secret are reserved at full size before they
 * are filled, and wiped when they go out of scope, so a new early return needs no cleanup of its
 * own.
 */
#include "login/otp.h"

#include <optional>
#include <vector>

#include "base/hex.h"
#include "base/wipe.h"

namespace quenlow::login {
namespace {

// Percent-decoding into out, which is made large enough at once, so that no copy of a secret
// is left behind by its growing; a "+" becomes a space only in query components.
bool Unescape(std::string_view s, bool plus_is_space, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both hex digits must lie inside the text: "%41" has size 3 and passes at i = 0, "%4" has
      // size 2 and is refused.
      if (i + 2 >= s.size()) return false;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Digits alone are taken: no sign, no spaces, and nothing for an empty text.
std::optional<std::uint64_t> ParseUnsigned(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the product would wrap silently. For 18446744073709551616, v is
    // 1844674407370955161 at the last digit 6, and (UINT64_MAX - 6) / 10 is one less, so it is
    // refused; a last digit of 5 still fits.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// A decimal integer with an optional sign that fits in 8 bits.
std::optional<int> ParseInt8(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto v = ParseUnsigned(s);
  // The negative side reaches one further: "-128" is taken, "128" is not. A lone sign leaves an
  // empty text, which ParseUnsigned has already refused.
  if (!v || *v > (negative ? 128u : 127u)) return std::nullopt;
  return negative ? -static_cast<int>(*v) : static_cast<int>(*v);
}

}  // namespace

// Works in groups of 8 characters of 5 bits, which make 40 bits or 5 bytes. Positions in its
// errors count the characters left after line breaks are dropped.
Result<std::string> DecodeBase32(std::string_view in) {
  // Both strings are made at their full size first: a secret passes through them.
  std::string s;
  WipeOnExit wipe_s(s);
  s.reserve(in.size());
  for (char c : in) {
    if (c != '\r' && c != '\n') s.push_back(c);
  }
  if (s.size() % 8 != 0) return Fail("illegal base32 data: length");
  std::string out;
  out.reserve(s.size() / 8 * 5);
  // Bytes decoded before the bad character are already part of the secret, so they are wiped
  // before failing.
  auto refuse = [&out](std::size_t at) {
    Wipe(out);
    return Fail("illegal base32 data at input byte " + std::to_string(at));
  };
  for (std::size_t g = 0; g < s.size(); g += 8) {
    std::string_view group = std::string_view(s).substr(g, 8);
    std::size_t data = group.find('=');
    if (data == std::string_view::npos) data = 8;
    // Padding only at the very end, and only in the lengths that whole bytes leave.
    if (data < 8 &&
        (g + 8 != s.size() || group.find_first_not_of('=', data) != std::string_view::npos ||
         !(data == 2 || data == 4 || data == 5 || data == 7))) {
      return refuse(g + data);
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      // Padding shifts in zeros, so a short group also fills 40 bits and its first byte sits at
      // bit 32 like that of a full one.
      unsigned v = 0;
      if (i < data) {
        char c = group[i];
        if (c >= 'A' && c <= 'Z') {
          v = static_cast<unsigned>(c - 'A');
        } else if (c >= '2' && c <= '7') {
          v = static_cast<unsigned>(c - '2' + 26);
        } else {
          return refuse(g + i);
        }
      }
      bits = bits << 5 | v;
    }
    // Characters to bytes: 2 give 1, 4 give 2, 5 give 3, 7 give 4 and 8 give 5. The bits left over
    // are dropped without being looked at.
    const std::size_t bytes = data * 5 / 8;
    for (std::size_t i = 0; i < bytes; ++i) {
      out.push_back(static_cast<char>((bits >> (32 - 8 * i)) & 0xFF));
    }
    bits = 0;
  }
  return out;
}

Result<OtpKey> ParseKeyUri(std::string_view uri) {
  // Looks at the raw text, fragment included; an escaped control character such as "%0A" passes
  // here and is decoded later. The cast keeps bytes above 0x7f, negative where char is signed,
  // from counting as control characters.
  for (char c : uri) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Fail("otp: invalid control character in key URI");
    }
  }
  if (auto hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  const std::string_view scheme = "otpauth://";
  if (uri.substr(0, scheme.size()) != scheme) return Fail("otp: not an otpauth:// key URI");
  uri.remove_prefix(scheme.size());

  std::size_t end_authority = uri.find_first_of("/?");
  std::string_view authority = uri.substr(0, end_authority);
  std::string_view rest = end_authority == std::string_view::npos ? "" : uri.substr(end_authority);
  // User information before the last "@" is dropped, but a port stays, so "totp:443" matches
  // neither host below.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  OtpKey key;
  if (authority == "totp") {
    key.kind = OtpKey::Kind::kTotp;
  } else if (authority == "hotp") {
    key.kind = OtpKey::Kind::kHotp;
  } else {
    return Fail("otp: the key URI's host is neither totp nor hotp");
  }

  std::string_view path = rest.substr(0, rest.find('?'));
  std::string_view query = path.size() < rest.size() ? rest.substr(path.size() + 1) : "";
  if (path.empty()) return Fail("otp: the key URI has no path");
  if (!Unescape(path, false, key.label)) return Fail("otp: invalid escape in the key URI's path");
  // A path that isn't empty begins with "/", because the authority ended at "/" or "?". For "/"
  // alone the label becomes empty, which is allowed.
  key.label.erase(0, 1);

  // The first value of every parameter; pairs with a malformed escape are skipped. The secret
  // is among them: every value is wiped on the way out, and so is the key's secret unless the
  // key is given back.
  struct Params : std::vector<std::pair<std::string, std::string>> {
    ~Params() {
      for (auto& [n, v] : *this) {
        Wipe(n);
        Wipe(v);
      }
    }
  } params;
  WipeOnExit wipe_secret(key.secret);
  // The pointer leads into params and holds only while nothing is added, so it is used after the
  // loop that fills them.
  auto find = [&](std::string_view name) -> std::string* {
    for (auto& [n, v] : params) {
      if (n == name) return &v;
    }
    return nullptr;
  };
  // A missing parameter and an empty one both come back as an empty string, so "digits=" keeps the
  // default.
  auto param = [&](std::string_view name) {
    const std::string* v = find(name);
    return v != nullptr ? *v : std::string();
  };
  std::string name, value;
  WipeOnExit wipe_name(name), wipe_value(value);
  while (!query.empty()) {
    std::size_t sep = query.find_first_of("&;");
    std::string_view pair = query.substr(0, sep);
    query = sep == std::string_view::npos ? "" : query.substr(sep + 1);
    if (pair.empty()) continue;
    // A pair without "=" is a name with an empty value.
    std::size_t eq = pair.find('=');
    if (!Unescape(pair.substr(0, eq), true, name) ||
        !Unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true, value)) {
      continue;
    }
    bool seen = false;
    for (const auto& p : params) seen |= p.first == name;
    if (!seen) params.emplace_back(std::move(name), std::move(value));
    Wipe(name);  // what a move leaves behind in a short string's own bytes
    Wipe(value);
  }

  std::string* secret = find("secret");
  if (secret == nullptr || secret->empty()) return Fail("otp: the key URI has no secret");
  // Changed in place, so that no second copy of the secret arises; DecodeBase32 knows capitals
  // only.
  for (char& c : *secret) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto decoded = DecodeBase32(*secret);
  if (!decoded) return Fail("otp: the secret is not base32: " + decoded.error().message);
  key.secret = std::move(*decoded);
  Wipe(*decoded);

  // The other kind's parameters are not even parsed: a hotp key with a bad algorithm or period is
  // accepted, and so is a totp key with a bad counter.
  if (key.kind == OtpKey::Kind::kTotp) {
    std::string algorithm = param("algorithm");
    if (algorithm.empty() || algorithm == "SHA1") {
      key.algorithm = platform::HashAlgorithm::kSha1;
    } else if (algorithm == "SHA256") {
      key.algorithm = platform::HashAlgorithm::kSha256;
    } else if (algorithm == "SHA512") {
      key.algorithm = platform::HashAlgorithm::kSha512;
    } else {
      return Fail("otp: unknown algorithm " + algorithm);
    }
    if (std::string period = param("period"); !period.empty()) {
      auto p = ParseUnsigned(period);
      if (!p) return Fail("otp: invalid period " + period);
      key.period = *p;
    }
    // OtpCode divides by the period.
    if (key.period == 0) return Fail("otp: a period of 0 gives no code");
  } else if (std::string counter = param("counter"); !counter.empty()) {
    auto c = ParseUnsigned(counter);
    if (!c) return Fail("otp: invalid counter " + counter);
    key.counter = *c;
  }
  if (std::string digits = param("digits"); !digits.empty()) {
    auto d = ParseInt8(digits);
    if (!d) return Fail("otp: invalid digits " + digits);
    key.digits = *d;
  }
  // The number behind a code has 31 bits, at most 2147483647, so it never has more than 10 digits.
  // A value such as -3 gets through ParseInt8 and is stopped here.
  if (key.digits < 1 || key.digits > 10) {
    return Fail("otp: " + std::to_string(key.digits) + " digits give no code");
  }
  // The key is moved out before wipe_secret runs, which then clears what is left in key.secret and
  // not the secret being returned.
  Result<OtpKey> given(std::move(key));
  return given;
}

std::string OtpCode(const OtpKey& key, std::uint64_t now) {
  // Whole steps since the epoch: with a period of 30, times 30 to 59 all give 1.
  std::uint64_t factor = key.kind == OtpKey::Kind::kHotp ? key.counter : now / key.period;
  char msg[8];
  // The counter goes in with its highest byte first: 258 ends in the bytes 1, 2.
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<char>(factor & 0xFF);
    factor >>= 8;
  }
  auto mac = platform::Hmac(
      key.kind == OtpKey::Kind::kHotp ? platform::HashAlgorithm::kSha1 : key.algorithm, key.secret,
      std::string_view(msg, 8));
  struct WipeMac {
    std::vector<std::uint8_t>& mac;
    ~WipeMac() { Wipe(mac.data(), mac.size()); }
  } wipe_mac{mac};
  // The offset below is at most 15 and four bytes are read from it, so index 18 must exist. A
  // shorter MAC yields an empty string instead of a code.
  if (mac.size() < 20) return "";
  std::size_t offset = mac.back() & 0x0F;
  // Masking the top bit leaves 31 bits, so the number has no sign to be read differently.
  std::uint64_t binary = (std::uint64_t{mac[offset]} & 0x7F) << 24 |
                         std::uint64_t{mac[offset + 1]} << 16 |
                         std::uint64_t{mac[offset + 2]} << 8 | std::uint64_t{mac[offset + 3]};
  // 64 bits wide, since ten digits need 10000000000, which 32 bits can't hold.
  std::uint64_t modulus = 1;
  for (int i = 0; i < key.digits; ++i) modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  // The remainder loses its leading zeros: 7081804 with 8 digits must become "07081804".
  if (code.size() < static_cast<std::size_t>(key.digits)) {
    code.insert(0, static_cast<std::size_t>(key.digits) - code.size(), '0');
  }
  return code;
}

}  // namespace quenlow::login
