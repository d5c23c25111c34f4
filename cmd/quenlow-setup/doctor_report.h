// What doctor's checks share: the report they write their findings into, and the round trip
// that asks the host what a browser would.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cmd/quenlow-setup/browsers.h"
#include "cmd/quenlow-setup/context.h"

namespace quenlow::setup {

/// Doctor's findings, a line each ("ok", "FIX", "note"), and the summary that ends them.
class Report {
 public:
  explicit Report(const Context& c) : c_(c) {}
  void Ok(const std::string& s) { c_.Say("ok    " + s); }
  void Fix(const std::string& s) {
    c_.Say("FIX   " + s);
    ++problems_;
  }
  void Note(const std::string& s) { c_.Say("note  " + s); }
  int Finish() {
    if (problems_ == 0) {
      c_.Say("Everything looks right.");
      return 0;
    }
    c_.Say(std::to_string(problems_) + (problems_ == 1 ? " thing" : " things") + " to fix.");
    return 1;
  }

 private:
  const Context& c_;
  int problems_ = 0;
};

/// j as compact JSON; bytes of a name that are not UTF-8 become U+FFFD, which the host reads
/// back as the name they came from.
std::string JsonText(const nlohmann::json& j);

/// The last line of text, without line ends.
std::string LastLine(std::string_view text);

// Asks the host at host what a browser of the family asks, with the request's frame as its
// standard input. The reply's payload, or why there is none.
struct Answer {
  bool ok = false;
  std::string payload;  // when ok
  std::string why;      // otherwise
  bool timed_out = false;
};

/// Asks the host at host what a browser of the family asks (its arguments: the extension's
/// origin, or the manifest and the add-on id), with request as one frame on its standard input,
/// within limit and with the environment env; work is doctor's own folder for the request's file.
Answer Ask(const Context& c, const std::string& host, Family family, const std::string& manifest,
           const std::string& id, const std::string& request, std::chrono::milliseconds limit,
           const std::string& work, const Variables& env);

}  // namespace quenlow::setup
