#include "pass/glob.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/hex.h"
#include "base/path.h"
#include "base/unicode.h"
#include "platform/env.h"
#include "platform/file.h"

namespace quenlow::pass {
namespace {

using platform::DirEntry;
using platform::EntryType;
using platform::FileId;
using platform::GetEnv;
using platform::ListDirectory;
using platform::Lstat;
using platform::Stat;

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

std::vector<std::string> SplitElements(std::string_view pattern, const System& sys) {
  std::vector<std::string> elems(1);
  for (char c : pattern) {
    if (sys.IsSeparator(c)) {
      elems.emplace_back();
    } else {
      elems.back().push_back(c);
    }
  }
  return elems;
}

// "$NAME" (or "$(NAME)" when parenthesised is set) naming a whole element gives NAME.
std::optional<std::string> VariableName(std::string_view e) {
  if (e.size() < 3 || e[0] != '$') return std::nullopt;
  std::string_view name = e.substr(1);
  bool parens = name.front() == '(' && name.back() == ')';
  std::string_view inner = parens ? name.substr(1, name.size() - 2) : name;
  if (inner.size() < 2 || !IsAsciiLetter(static_cast<unsigned char>(inner[0]))) return std::nullopt;
  for (char c : inner.substr(1)) {
    if (!IsAsciiAlnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
  }
  return std::string(name);  // looked up with its parentheses, if it has them
}

std::string Trim(std::string s, std::string_view chars) {
  auto start = s.find_first_not_of(chars);
  if (start == std::string::npos) return "";
  auto end = s.find_last_not_of(chars);
  return s.substr(start, end - start + 1);
}

void Substitute(std::vector<std::string>& elems, const System& sys) {
  for (std::size_t i = 0; i < elems.size(); ++i) {
    std::string& e = elems[i];
    if (i == 0 && e == "~") {
      e = GetEnv(std::string(sys.tilde_variable)).value_or("");
    } else if (auto name = VariableName(e)) {
      e = Trim(Trim(GetEnv(*name).value_or(""), "()"), "\"");
    }
  }
}

// Cleans a "/"-separated path by the system's rules, keeping "/" between its levels.
std::string CleanSlashed(const std::string& path, const System& sys) {
  std::string c = Clean(path, sys);
  if (sys.windows_paths) std::replace(c.begin(), c.end(), '\\', '/');
  return c;
}

std::string JoinSlashed(const std::vector<std::string>& elems, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s.push_back('/');
    s += elems[i];
  }
  // A pattern that began with a separator keeps its root.
  if (s.empty() && n > 0) s.assign(1, '/');
  return s;
}

void AppendEscaped(std::string& re, char32_t c) {
  re += "\\x{";
  if (c > 0xFF) re.push_back(kHexDigits[(c >> 8) & 15]);
  re.push_back(kHexDigits[(c >> 4) & 15]);
  re.push_back(kHexDigits[c & 15]);
  re.push_back('}');
}

// The anchored expression for a cleaned pattern. Matching exactly, each byte is one character (RE2
// reads the expression and the paths as Latin-1), so every byte of a name matches "[^/]*" and an
// escaped byte only itself; ignoring case, the expression is UTF-8 so that case folding covers
// every letter.
std::string Translate(std::string_view p, bool utf8) {
  std::string re;
  re.reserve(p.size() * 2);
  for (std::size_t i = 0; i < p.size();) {
    if (p.compare(i, 3, "**/") == 0) {
      re += "(.*/)?";
      i += 3;
      continue;
    }
    auto b = static_cast<unsigned char>(p[i]);
    if (b == '*') {
      re += "[^/]*";
      ++i;
    } else if (b == '/' || IsAsciiAlnum(b)) {
      re.push_back(static_cast<char>(b));
      ++i;
    } else if (!utf8 || b < 0x80) {
      AppendEscaped(re, b);
      ++i;
    } else {
      Decoded d = DecodeRune(p.substr(i));
      if (d.rune > 0xFF) {
        AppendRune(re, d.rune);
      } else {
        AppendEscaped(re, d.rune);
      }
      i += d.size;
    }
  }
  return re;
}

RE2::Options MatchOptions(const System& sys) {
  RE2::Options o;
  o.set_encoding(sys.case_insensitive ? RE2::Options::EncodingUTF8 : RE2::Options::EncodingLatin1);
  o.set_case_sensitive(!sys.case_insensitive);
  o.set_dot_nl(true);  // names may hold line feeds
  o.set_log_errors(false);
  o.set_max_mem(64 << 20);
  return o;
}

// Walks one directory tree and tests every path against a set of patterns.
class Walk {
 public:
  Walk(const RE2::Set& set, std::string root) : set_(set), root_(std::move(root)) {}

  std::vector<std::string> Run() {
    queue_.push_back(Task{root_, nullptr});
    pending_ = 1;
    Work(true);
    for (auto& t : threads_) t.join();
    return std::move(found_);
  }

  /// Whether the matcher ran out of memory on some path, which then counted as no match.
  bool out_of_memory() const { return out_of_memory_.load(); }

 private:
  // The identities of the directories on a path, innermost first.
  struct Chain {
    FileId id;
    std::shared_ptr<const Chain> up;
  };
  struct Task {
    std::string path;
    std::shared_ptr<const Chain> up;
  };

  // The walk starts on the calling thread alone. Once it has met kFanOutAfter directories, it
  // starts a worker whenever more than kWorkPerThread directories wait for each thread already
  // walking, up to one thread per hardware thread: starting a thread costs about as much as
  // reading a few directories, so small stores stay on one thread.
  static constexpr int kFanOutAfter = 16;
  static constexpr std::size_t kWorkPerThread = 4;

  void Work(bool coordinator) {
    std::vector<std::string> local;
    std::vector<Task> subdirs;
    int visited = 0;
    std::optional<std::size_t> max_workers;  // looked up only once fanning out is considered
    for (;;) {
      Task t;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty() || pending_ == 0; });
        if (queue_.empty()) break;
        t = std::move(queue_.back());
        queue_.pop_back();
      }
      Visit(t, local, subdirs);
      bool start_worker = false;
      {
        std::lock_guard lock(mu_);
        pending_ += subdirs.size();
        for (auto& s : subdirs) queue_.push_back(std::move(s));
        --pending_;
        if (pending_ == 0 || queue_.size() > 1) cv_.notify_all();
        if (coordinator && ++visited >= kFanOutAfter &&
            queue_.size() > kWorkPerThread * (threads_.size() + 1)) {
          if (!max_workers) max_workers = std::max(1u, std::thread::hardware_concurrency()) - 1;
          start_worker = threads_.size() < *max_workers;
        }
      }
      subdirs.clear();
      if (start_worker) {
        try {
          threads_.emplace_back([this] { Work(false); });
        } catch (const std::system_error&) {
          max_workers = threads_.size();  // the system gives no more threads: walk with those
        }
      }
    }
    std::lock_guard lock(mu_);
    found_.insert(found_.end(), std::make_move_iterator(local.begin()),
                  std::make_move_iterator(local.end()));
  }

  bool Matches(const std::string& path) const {
    RE2::Set::ErrorInfo info{};
    if (set_.Match(path, nullptr, &info)) return true;
    if (info.kind != RE2::Set::kNoError) out_of_memory_.store(true);
    return false;
  }
  // Keeps path when it matches any of the patterns.
  void Test(const std::string& path, std::vector<std::string>& local) const {
    if (Matches(path)) local.push_back(path);
  }
  void Test(std::string&& path, std::vector<std::string>& local) const {
    if (Matches(path)) local.push_back(std::move(path));
  }

  static bool OnChain(const Chain* c, const FileId& id) {
    for (; c != nullptr; c = c->up.get()) {
      if (c->id == id) return true;
    }
    return false;
  }

  void Visit(const Task& t, std::vector<std::string>& local, std::vector<Task>& subdirs) const {
    auto listing = ListDirectory(t.path);
    if (!listing) return;  // unreadable: skipped, the rest of the walk goes on
    // A directory that is one on its own path (a bind mount, or a link the system shows as a
    // plain directory) would be walked forever: it is not entered.
    if (OnChain(t.up.get(), listing->id)) return;
    auto here = std::make_shared<const Chain>(Chain{listing->id, t.up});
    std::string prefix = t.path == "." ? "" : t.path.back() == '/' ? t.path : t.path + "/";
    for (DirEntry& e : listing->entries) {
      std::string child = prefix + e.name;
      EntryType type = e.type;
      if (type == EntryType::kUnknown) {
        auto info = Lstat(child);
        type = info ? info->type : EntryType::kOther;
      }
      if (type == EntryType::kSymlink) {
        auto target = Stat(child);
        if (target && target->type == EntryType::kDirectory) {
          // Entered under its own path, unless it leads back to a directory on that path.
          if (!OnChain(here.get(), target->id)) subdirs.push_back(Task{std::move(child), here});
          continue;
        }
        Test(std::move(child), local);
        continue;
      }
      if (type == EntryType::kDirectory) {
        Test(child, local);
        subdirs.push_back(Task{std::move(child), here});
      } else {
        Test(std::move(child), local);
      }
    }
  }

  const RE2::Set& set_;
  const std::string root_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Task> queue_;
  std::size_t pending_ = 0;  // tasks queued or being visited
  std::vector<std::thread> threads_;
  std::vector<std::string> found_;
  mutable std::atomic<bool> out_of_memory_{false};
};

}  // namespace

namespace {

// The walk root and the cleaned, substituted pattern.
std::pair<std::string, std::string> Prepare(std::string_view pattern, const System& sys) {
  std::vector<std::string> elems = SplitElements(pattern, sys);
  Substitute(elems, sys);
  std::size_t wild = 0;
  while (wild < elems.size() && elems[wild].find('*') == std::string::npos) ++wild;
  return {CleanSlashed(JoinSlashed(elems, wild), sys),
          CleanSlashed(JoinSlashed(elems, elems.size()), sys)};
}

}  // namespace

GlobPattern CompileGlob(std::string_view pattern, const System& sys) {
  auto [root, cleaned] = Prepare(pattern, sys);
  return GlobPattern{std::move(root), Translate(cleaned, sys.case_insensitive),
                     std::string(pattern)};
}

bool IsPlainGlobText(std::string_view text, const System& sys) {
  for (char c : text) {
    if (c == '*' || sys.IsSeparator(c)) return false;
  }
  return true;
}

GlobPattern CompileGlobFamily(std::string_view head, std::string_view text,
                              const std::vector<std::size_t>& starts, std::string_view tail,
                              const System& sys) {
  // A plain text inside the element that tail's "*" begins is untouched by substitution and
  // cleaning, and is translated character by character: every member is the pattern head + tail
  // with its piece of text put in where the two meet.
  std::string joined(head);
  joined += tail;
  auto [root, cleaned] = Prepare(joined, sys);
  std::string tail_slashed(tail);
  if (sys.windows_paths) std::replace(tail_slashed.begin(), tail_slashed.end(), '\\', '/');
  const std::string_view before =
      std::string_view(cleaned).substr(0, cleaned.size() - tail_slashed.size());
  // The suffixes from starts[0], starts[1], ... as nested optional groups: (?:(?:A)?B)?C matches
  // C, BC and ABC, so every piece of text is written once.
  const bool utf8 = sys.case_insensitive;
  std::string re = Translate(before, utf8);
  for (std::size_t i = 1; i < starts.size(); ++i) re += "(?:";
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    re += Translate(text.substr(starts[i], starts[i + 1] - starts[i]), utf8);
    re += ")?";
  }
  re += Translate(text.substr(starts.back()), utf8);
  // The tail goes through the translation with the text's last character before it, so that a
  // sequence the two would form together is read as one.
  re += Translate(tail_slashed, utf8);
  std::string source(head);
  source += text;
  source += tail;
  return GlobPattern{std::move(root), std::move(re), std::move(source)};
}

Result<bool> MatchGlob(std::string_view pattern, std::string_view path, const System& sys) {
  RE2 re(CompileGlob(pattern, sys).regex, MatchOptions(sys));
  if (!re.ok()) return Fail("glob " + std::string(pattern) + ": " + re.error());
  return RE2::FullMatch(re2::StringPiece(path.data(), path.size()), re);
}

Result<std::vector<std::string>> GlobAny(const std::vector<std::string>& patterns,
                                         const System& sys) {
  std::vector<GlobPattern> compiled;
  for (const std::string& p : patterns) compiled.push_back(CompileGlob(p, sys));
  return GlobAny(compiled, sys);
}

Result<std::vector<std::string>> GlobAny(const std::vector<GlobPattern>& compiled,
                                         const System& sys) {
  // Patterns grouped by walk root, each group one walk.
  std::map<std::string, std::vector<std::size_t>> by_root;
  for (std::size_t i = 0; i < compiled.size(); ++i) by_root[compiled[i].root].push_back(i);
  std::vector<std::string> result;
  for (const auto& [root, members] : by_root) {
    RE2::Set set(MatchOptions(sys), RE2::ANCHOR_BOTH);
    for (std::size_t i : members) {
      std::string err;
      if (set.Add(compiled[i].regex, &err) < 0)
        return Fail("glob " + compiled[i].source + ": " + err);
    }
    if (!set.Compile()) return Fail("glob: the patterns are too large to match");
    Walk walk(set, root);
    std::vector<std::string> found = walk.Run();
    if (walk.out_of_memory()) return Fail("glob: the patterns need too much memory to match");
    if (result.empty()) {
      result = std::move(found);
    } else {
      result.insert(result.end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
    }
  }
  // One walk yields each path once; walks from nested roots can meet the same path.
  if (by_root.size() > 1) {
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
  }
  return result;
}

Result<std::vector<std::string>> Glob(std::string_view pattern, const System& sys) {
  return GlobAny({std::string(pattern)}, sys);
}

}  // namespace quenlow::pass
