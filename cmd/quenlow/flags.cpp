/*
 * Turns the argument list into one FlagResult and leaves printing and exiting to the caller.
 * ParseFlags goes from left to right, splits each option into a name and an optional value, and
 * returns at the first error or request for help. ParseBool reads the value given to -v, and Quote
 * prepares a rejected one for the message. The outcome for -v is settled after the loop, so a bad
 * option later on still turns the run into an error.
 */
#include "cmd/quenlow/flags.h"

#include <optional>

#include "base/hex.h"

namespace quenlow::cmd {
namespace {

std::optional<bool> ParseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") {
    return false;
  }
  return std::nullopt;
}

// Quotes a value for a message, escaping what would not show plainly.
std::string Quote(std::string_view v) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up are copied as they are; as negative chars they would pass
  // for control characters and index the digits below zero.
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string Usage(std::string_view program) {
  std::string u = "Usage of ";
  u.append(program);
  u += ":\n  -v\tprint version and exit\n";
  return u;
}

FlagResult ParseFlags(std::span<const char* const> argv) {
  std::string_view program = argv.empty() || argv[0] == nullptr ? "" : argv[0];
  bool version = false;
  auto failure = [&](std::string message) {
    return FlagResult{FlagResult::Outcome::kError, message + "\n" + Usage(program)};
  };

  for (std::size_t i = 1; i < argv.size() && argv[i] != nullptr; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option, "-" or ""
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options and is dropped
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("bad flag syntax: " + std::string(arg));
    }
    std::optional<std::string_view> value;
    // Cuts at the first "=", so "-v=a=b" has the value "a=b"; the value is taken before name is
    // shortened.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "v") {
      if (!value) {
        version = true;
        continue;
      }
      auto b = ParseBool(*value);
      if (!b) {
        return failure("invalid boolean value " + Quote(*value) + " for -v: parse error");
      }
      // The last -v wins: "-v=true -v=false" ends as kRun.
      version = *b;
      continue;
    }
    if (name == "h" || name == "help") return {FlagResult::Outcome::kHelp, Usage(program)};
    return failure("flag provided but not defined: -" + std::string(name));
  }
  return {version ? FlagResult::Outcome::kVersion : FlagResult::Outcome::kRun, ""};
}

}  // namespace quenlow::cmd
