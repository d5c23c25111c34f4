#include "cmd/quenlow-setup/doctor_report.h"

#include "base/path.h"
#include "base/wipe.h"
#include "host/frame.h"

namespace quenlow::setup {

// j as compact JSON; bytes of a name that are not UTF-8 become U+FFFD, which the host reads back
// as the name they came from.
std::string JsonText(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t nl = text.rfind('\n');
  return std::string(nl == std::string_view::npos ? text : text.substr(nl + 1));
}

Answer Ask(const Context& c, const std::string& host, Family family, const std::string& manifest,
           const std::string& id, const std::string& request, std::chrono::milliseconds limit,
           const std::string& work, const Variables& env) {
  Answer a;
  const std::string input = Join({work, "request"});
  if (auto w = c.world->WriteFile(input, host::Frame(request), 0600); !w) {
    a.why = w.error().message;
    return a;
  }
  // The arguments a browser gives: the extension's origin (Chromium), or the manifest and the
  // add-on id (Firefox).
  std::vector<std::string> args;
  if (family == Family::kChromium) {
    args = {"chrome-extension://" + id + "/"};
  } else {
    args = {manifest, id};
  }
  Ran r = c.world->Run(
      {.program = host, .args = args, .input = input, .limit = limit, .environment = env});
  (void)c.world->RemoveFile(input);
  a.timed_out = r.timed_out;
  if (!r.error.empty()) {
    a.why = r.error;
  } else if (r.out.size() < 4) {
    a.why = "no reply (" + r.ended + (r.err.empty() ? "" : ": " + LastLine(r.err)) + ")";
  } else {
    const std::uint32_t n = host::DecodeFrameLength(std::string_view(r.out).substr(0, 4));
    if (r.out.size() - 4 < n) {
      a.why = "a reply cut short";
    } else {
      a.ok = true;
      a.payload = r.out.substr(4, n);
      while (!a.payload.empty() && a.payload.back() == '\n') a.payload.pop_back();
    }
  }
  Wipe(r.out);
  return a;
}

}  // namespace quenlow::setup
