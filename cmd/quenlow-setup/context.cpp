#include "cmd/quenlow-setup/context.h"

#include "base/escape.h"
#include "base/path.h"

namespace quenlow::setup {

void Context::Say(std::string_view line) const {
  if (out == nullptr) return;
  // The names a line holds (paths, entries, what a program said) are the system's, not setup's:
  // none may start a line of its own or steer the terminal.
  (void)out->Write(Escaped(line, true) + "\n");
  (void)out->Flush();
}

std::string Context::Absolute(const std::string& path) const {
  if (IsAbs(path, *sys)) return Clean(path, *sys);
  return working_folder.empty() ? path : Clean(Join({working_folder, path}, *sys), *sys);
}

void Context::SayLines(std::string_view text) const {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Say(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace quenlow::setup
