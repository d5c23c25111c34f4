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
#include <unordered_set>

#include "base/hex.h"
#include "base/path.h"
#include "base/unicode.h"
#include "platform/env.h"
#include "platform/file.h"

namespace quenlow::pass {
namespace {

const Error kReaderGone{"the walk stopped: the host's output has no reader any more",
                        ErrorCode::kEndOfInput};

using platform::EntryType;
using platform::FileId;
using platform::GetEnv;
using platform::Lstat;
using platform::ReadDirectory;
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

// Substitutes the elements; at_start says whether the first of them begins the pattern, where
// "~" stands for the home directory.
void Substitute(std::vector<std::string>& elems, const System& sys, bool at_start = true) {
  for (std::size_t i = 0; i < elems.size(); ++i) {
    std::string& e = elems[i];
    if (i == 0 && at_start && e == "~") {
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

// Where the part below root begins in the paths a walk from root gives: they begin with the
// root and a "/", except below "." (left out) and "/" (its own "/").
std::size_t RootPrefixLength(const std::string& root) {
  if (root == ".") return 0;
  return root.ends_with('/') ? root.size() : root.size() + 1;
}

// An expression that matches no path at all (no place is a word boundary and none at once): for a
// pattern that cleaning lifts above its root.
constexpr char kMatchesNothing[] = "\\b\\B";

RE2::Options MatchOptions(const System& sys) {
  RE2::Options o;
  o.set_encoding(sys.case_insensitive ? RE2::Options::EncodingUTF8 : RE2::Options::EncodingLatin1);
  o.set_case_sensitive(!sys.case_insensitive);
  o.set_dot_nl(true);  // names may hold line feeds
  o.set_log_errors(false);
  o.set_max_mem(64 << 20);
  return o;
}

// Walks one directory tree, tests every path against a set of patterns and hands each that
// matches to a lane of the sink: one lane for each thread that walks.
//
// Directories still to visit wait as ranges over batches: the names of the subdirectories that
// one visit found, stored end to end, with the path of the directory they are in. The threads
// take the next directory from the batch found last, so that they finish the deepest part of the
// tree first and few batches are alive at once, and what waits costs little more than its
// names.
class Walk {
 public:
  Walk(const RE2::Set& set, std::string root, PathSink& sink, std::size_t max_threads,
       std::optional<platform::File::Handle> ends_with)
      : set_(set),
        root_(std::move(root)),
        below_(RootPrefixLength(root_)),
        sink_(sink),
        max_threads_(max_threads),
        ends_with_(ends_with) {}

  void Run() {
    auto top = std::make_shared<Batch>();
    top->up = Ancestors();
    top->Add(root_, false);
    ranges_.push_back(Range{std::move(top), 0});
    pending_ = 1;
    met_ = 1;
    Work(false);
    for (auto& t : threads_) t.join();
  }

  /// Whether the matcher ran out of memory on some path, which then counted as no match.
  bool out_of_memory() const { return out_of_memory_.load(); }
  /// Whether the process ran out of memory during the walk, which then left out what it could
  /// not hold.
  bool allocation_failed() const { return allocation_failed_.load(); }
  /// How many ways into a directory reached again were not walked: past the budget of
  /// re-entries.
  std::size_t left_out() const { return left_out_; }
  /// Whether the walk stopped because the stream it watches lost its reader.
  bool stopped() const { return stopped_.load(); }

 private:
  // The identities of the directories on a path, innermost first.
  struct Chain {
    FileId id;
    std::shared_ptr<const Chain> up;
    bool linked = false;  // whether the path to it goes through a symbolic link
  };
  // The subdirectories that one visit found.
  struct Batch {
    std::string parent;               // their directory's path, with a "/" at its end
    std::shared_ptr<const Chain> up;  // the directories on that path
    std::string names;                // their names, end to end
    std::vector<std::size_t> ends;    // where each name ends in names
    std::vector<bool> links;          // whether each is a symbolic link
    void Add(std::string_view name, bool link) {
      names += name;
      ends.push_back(names.size());
      links.push_back(link);
    }
    std::string_view Name(std::size_t i) const {
      const std::size_t begin = i == 0 ? 0 : ends[i - 1];
      return std::string_view(names).substr(begin, ends[i] - begin);
    }
  };
  // The directories of a batch from next on, not yet taken.
  struct Range {
    std::shared_ptr<const Batch> batch;
    std::size_t next;
  };

  // The walk starts on the calling thread alone. Once it has met kFanOutAfter directories, a
  // thread that takes a directory, or hands over what a long one holds while it reads on, starts
  // a worker whenever more than kWorkPerThread directories wait for each thread walking, up to
  // one thread per hardware thread: starting a thread costs about as much as reading a few
  // directories, so small stores stay on one thread, and a store whose top directory is long
  // has every thread walking before that directory has been read.
  static constexpr std::size_t kFanOutAfter = 16;
  static constexpr std::size_t kWorkPerThread = 4;

  void Work(bool worker) {
    // A worker opens and closes only directories of its own: in a table of its own they take no
    // lock that the other threads take.
    if (worker) platform::OwnDescriptorTable();
    std::unique_ptr<PathSink::Lane> lane;
    {
      std::lock_guard lock(mu_);
      lane = sink_.NewLane();
    }
    std::string dir;    // the directory being visited
    std::string child;  // the path being tested, its buffer reused from entry to entry
    std::shared_ptr<const Chain> up;
    bool linked = false;
    std::shared_ptr<Batch> found;
    bool finishing = false;  // whether a visit waits to be counted as done
    for (;;) {
      bool start_worker = false;
      {
        // One lock ends a visit (what it found handed over, the visit counted as done) and
        // takes the next directory.
        std::unique_lock lock(mu_);
        if (finishing) {
          LookLocked();
          if (!linked) plain_.fetch_add(1, std::memory_order_relaxed);
          HandLocked(found);
          if (--pending_ == 0) cv_.notify_all();
        }
        cv_.wait(lock, [&] { return !ranges_.empty() || pending_ == 0; });
        if (ranges_.empty()) break;
        TakeLocked(dir, up, linked);
        // Decided while this thread holds a directory: the walk can't end before the worker
        // has started.
        start_worker = WantWorkerLocked();
      }
      if (start_worker) StartWorker();
      VisitOrFail(dir, up, linked, *lane, child, found, 0);
      finishing = true;
    }
  }

  // Whether another worker is to start, which is then counted as starting. With mu_ held, by a
  // thread in the middle of a visit.
  bool WantWorkerLocked() {
    const std::size_t walking = threads_.size() + starting_ + 1;
    if (met_ < kFanOutAfter || pending_ <= kWorkPerThread * walking) return false;
    if (!max_workers_) {
      max_workers_ = MaxWorkers();
      threads_.reserve(*max_workers_);  // so that keeping a started thread can't fail
    }
    if (walking - 1 >= *max_workers_) return false;
    ++starting_;
    return true;
  }

  // Starts a worker that WantWorkerLocked counted as starting. Without mu_ held.
  void StartWorker() {
    try {
      std::thread thread([this] {
        try {
          Work(true);
        } catch (const std::bad_alloc&) {
          allocation_failed_.store(true);
        }
      });
      std::lock_guard lock(mu_);
      threads_.push_back(std::move(thread));
      --starting_;
    } catch (const std::exception&) {  // the system gives no more threads: walk with those
      std::lock_guard lock(mu_);
      --starting_;
      max_workers_ = threads_.size() + starting_;
    }
  }

  // Visits, and when memory runs out on the way, counts the visit as done and the walk as
  // failed: the other threads go on to the end, which keeps the count of what waits true.
  void VisitOrFail(const std::string& path, const std::shared_ptr<const Chain>& up, bool linked,
                   PathSink::Lane& lane, std::string& child, std::shared_ptr<Batch>& found,
                   int depth) {
    try {
      Visit(path, up, linked, lane, child, found, depth);
    } catch (const std::bad_alloc&) {
      allocation_failed_.store(true);
      found = nullptr;
    }
  }

  // How often the watched stream is looked at: once every so many times that a thread takes
  // the lock between directories (a visit ends, or a long one hands over what it found so far).
  static constexpr std::size_t kLookEvery = 16;

  // Looks at the watched stream, now and then, and stops the walk once it has lost its reader.
  // With mu_ held.
  void LookLocked() {
    if (!ends_with_ || ++since_look_ < kLookEvery) return;
    since_look_ = 0;
    if (!stopped_.load() && platform::ReaderGone(*ends_with_)) StopLocked();
  }

  // Drops every directory that waits, so that the threads end once their visits do. With mu_
  // held.
  void StopLocked() {
    stopped_.store(true);
    for (const Range& r : ranges_) pending_ -= r.batch->ends.size() - r.next;
    ranges_.clear();
    cv_.notify_all();
  }

  // Takes the directory waiting at the back. With mu_ held, and one waiting.
  void TakeLocked(std::string& dir, std::shared_ptr<const Chain>& up, bool& linked) {
    Range& r = ranges_.back();
    dir.assign(r.batch->parent);
    dir += r.batch->Name(r.next);
    up = r.batch->up;
    linked = r.batch->links[r.next] || (up != nullptr && up->linked);
    if (++r.next == r.batch->ends.size()) ranges_.pop_back();
  }

  // Hands the subdirectories found to the other threads. With mu_ held.
  void HandLocked(std::shared_ptr<Batch>& found) {
    if (found == nullptr) return;
    if (stopped_.load()) {  // nothing more is walked
      found = nullptr;
      return;
    }
    const std::size_t n = found->ends.size();
    ranges_.push_back(Range{std::move(found), 0});  // first: it is what may fail
    pending_ += n;
    met_ += n;
    found = nullptr;
    cv_.notify_all();
  }

  // The threads that may walk beside the calling one.
  std::size_t MaxWorkers() const {
    std::size_t all = std::max(1u, std::thread::hardware_concurrency());
    if (max_threads_ > 0) all = std::min(all, max_threads_);
    return all - 1;
  }

  // Hands path to lane when it matches any of the patterns.
  void Test(const std::string& path, PathSink::Lane& lane) const {
    RE2::Set::ErrorInfo info{};
    // The patterns are written below the root: the same matcher serves a walk from any root.
    const std::string_view below = std::string_view(path).substr(below_);
    if (set_.Match(re2::StringPiece(below.data(), below.size()), nullptr, &info)) {
      lane.Take(path);
    } else if (info.kind != RE2::Set::kNoError) {
      out_of_memory_.store(true);
    }
  }

  // A directory reached through a link may have been walked already, by another way to it. Such
  // a re-entry is walked again, under its own path, as long as the re-entries stay within
  // kReentriesPerDirectory for each distinct directory seen (and kReentryFloor besides): a few
  // aliases of a store's folders cost what they always did, while links that reach the same
  // folders by ever more ways (a lattice, whose ways grow exponentially in its depth, or
  // /proc's links to every process's folders) cost at most a few times what the store holds.
  static constexpr std::size_t kReentriesPerDirectory = 4;
  static constexpr std::size_t kReentryFloor = 4096;

  // Whether the directory id, reached through a link or not, is walked. Directories reached
  // without a link are each reached once, by the one way the tree has to them.
  bool MayEnter(const FileId& id, bool linked) {
    if (!linked) return true;
    const std::uint64_t key = id.volume * 0x9E3779B97F4A7C15ull ^ id.file;
    std::lock_guard lock(seen_mu_);
    if (seen_.insert(key).second) return true;
    const std::size_t distinct = plain_.load(std::memory_order_relaxed) + seen_.size();
    if (reentries_ < kReentryFloor + kReentriesPerDirectory * distinct) {
      ++reentries_;
      return true;
    }
    ++left_out_;
    return false;
  }

  // The directories that hold the root, up to the top of the file system: a link to one of them
  // would lead back into the root, walked already.
  std::shared_ptr<const Chain> Ancestors() const {
    std::shared_ptr<const Chain> chain;
    std::string path = root_;
    auto root = Stat(root_);
    if (!root) return chain;
    std::optional<FileId> last = root->id;
    for (int level = 0; level < 256; ++level) {
      path += path.ends_with('/') ? ".." : "/..";
      auto info = Stat(path);
      if (!info || info->id == *last) break;  // the top: its ".." is itself
      last = info->id;
      chain = std::make_shared<const Chain>(Chain{info->id, chain});
    }
    return chain;
  }

  static bool OnChain(const Chain* c, const FileId& id) {
    for (; c != nullptr; c = c->up.get()) {
      if (c->id == id) return true;
    }
    return false;
  }

  // Hands the subdirectories found to the other threads, and starts another one when there is
  // enough to do for it. Gives how many directories wait.
  std::size_t Hand(std::shared_ptr<Batch>& found) {
    bool start_worker = false;
    std::size_t waiting = 0;
    {
      std::lock_guard lock(mu_);
      LookLocked();
      HandLocked(found);
      waiting = pending_;
      start_worker = WantWorkerLocked();
    }
    if (start_worker) StartWorker();
    return waiting;
  }

  // While a directory is read, the directories found wait. Once more than kMaxWaiting do (as
  // when the threads read several long directories at once), the reading thread walks some
  // of them itself before it reads on, kMaxNesting directories deep at most: what waits stays
  // within a bound whatever the shape of the tree.
  static constexpr std::size_t kMaxWaiting = 4096;
  static constexpr int kMaxNesting = 4;

  // Visits the directory waiting at the back, if there is one, and gives how many directories
  // wait after it.
  std::optional<std::size_t> HelpOnce(PathSink::Lane& lane, int depth) {
    std::string dir;
    std::shared_ptr<const Chain> up;
    bool linked = false;
    {
      std::lock_guard lock(mu_);
      if (ranges_.empty()) return std::nullopt;
      TakeLocked(dir, up, linked);
    }
    std::string child;
    std::shared_ptr<Batch> found;
    VisitOrFail(dir, up, linked, lane, child, found, depth);
    std::lock_guard lock(mu_);
    LookLocked();
    if (!linked) plain_.fetch_add(1, std::memory_order_relaxed);
    HandLocked(found);
    if (--pending_ == 0) cv_.notify_all();
    return pending_;
  }

  // Tests the entries of the directory at path as they are read. The subdirectories to enter go
  // into found, made only when there is one, and are handed over kBatchNames at a time, so that
  // other threads can walk them while a long directory is still being read.
  static constexpr std::size_t kBatchNames = 64;
  void Visit(const std::string& path, const std::shared_ptr<const Chain>& up, bool linked,
             PathSink::Lane& lane, std::string& child, std::shared_ptr<Batch>& found, int depth) {
    // What the sink no longer wants is not read at all.
    if (path != root_ && lane.Skips(path)) return;
    std::shared_ptr<const Chain> here;
    std::size_t prefix = 0;
    auto enter_directory = [&](const FileId& id) {
      // A directory that is one on its own path (a bind mount, or a link the system shows as a
      // plain directory) would be walked forever: it is not entered.
      if (OnChain(up.get(), id)) return false;
      if (!MayEnter(id, linked)) return false;
      here = std::make_shared<const Chain>(Chain{id, up, linked});
      child.clear();
      if (path != ".") {
        child = path;
        if (child.back() != '/') child.push_back('/');
      }
      prefix = child.size();
      return true;
    };
    // Adds a subdirectory to walk; gives whether reading the directory goes on: not once the
    // walk has stopped, nor once the sink wants nothing more of what the directory holds.
    auto enter = [&](std::string_view name, bool link) {
      if (lane.Skips(child)) return true;  // child is the subdirectory's path
      if (found == nullptr) {
        found = std::make_shared<Batch>();
        found->parent.assign(child, 0, prefix);
        found->up = here;
      }
      found->Add(name, link);
      if (found->ends.size() < kBatchNames) return true;
      std::optional<std::size_t> waiting = Hand(found);
      while (*waiting > kMaxWaiting && depth < kMaxNesting) {
        waiting = HelpOnce(lane, depth + 1);
        if (!waiting) break;
      }
      return !stopped_.load() && (path == root_ || !lane.Skips(path));
    };
    auto each = [&](std::string_view name, EntryType type) {
      child.resize(prefix);
      child += name;
      if (type == EntryType::kUnknown) {
        auto info = Lstat(child);
        type = info ? info->type : EntryType::kOther;
      }
      if (type == EntryType::kSymlink) {
        auto target = Stat(child);
        if (target && target->type == EntryType::kDirectory) {
          // Entered under its own path, unless it leads back to a directory on that path.
          return OnChain(here.get(), target->id) || enter(name, true);
        }
      } else if (type == EntryType::kDirectory && !enter(name, false)) {
        return false;
      }
      Test(child, lane);
      return true;
    };
    // Unreadable: skipped, the rest of the walk goes on. What was read before a failure stays.
    (void)ReadDirectory(path, enter_directory, each);
  }

  const RE2::Set& set_;
  const std::string root_;
  const std::size_t below_;  // where the part of a path below the root begins
  PathSink& sink_;
  const std::size_t max_threads_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Range> ranges_;   // the directories waiting, the batch found last at the back
  std::size_t pending_ = 0;     // directories waiting or being visited
  std::size_t met_ = 0;         // directories ever waiting
  std::size_t since_look_ = 0;  // times the lock was taken since the watched stream was looked at
  std::vector<std::thread> threads_;
  std::size_t starting_ = 0;                // workers counted as starting, not yet in threads_
  std::optional<std::size_t> max_workers_;  // looked up once fanning out is first considered
  const std::optional<platform::File::Handle> ends_with_;
  mutable std::atomic<bool> out_of_memory_{false};
  std::atomic<bool> allocation_failed_{false};
  std::atomic<bool> stopped_{false};
  // Directories visited by the tree's own way to them, counted where a visit ends (under mu_,
  // which that takes anyway) and read under seen_mu_.
  std::atomic<std::size_t> plain_{0};
  std::mutex seen_mu_;
  std::unordered_set<std::uint64_t> seen_;  // directories entered through links
  std::size_t reentries_ = 0;
  std::size_t left_out_ = 0;
};

// A sink that gathers every path into one list.
class Collect : public PathSink {
 public:
  std::vector<std::string> paths;

  std::unique_ptr<Lane> NewLane() override { return std::make_unique<CollectLane>(*this); }

 private:
  class CollectLane : public Lane {
   public:
    explicit CollectLane(Collect& all) : all_(all) {}
    ~CollectLane() override {
      std::lock_guard lock(all_.mu_);
      all_.paths.insert(all_.paths.end(), std::make_move_iterator(local_.begin()),
                        std::make_move_iterator(local_.end()));
    }
    void Take(std::string_view path) override { local_.emplace_back(path); }

   private:
    Collect& all_;
    std::vector<std::string> local_;
  };
  std::mutex mu_;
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

// The walk root root as it is, and the cleaned, substituted pattern rel below it.
std::pair<std::string, std::string> PrepareBelow(std::string_view root, std::string_view rel,
                                                 const System& sys) {
  std::vector<std::string> elems = SplitElements(rel, sys);
  Substitute(elems, sys, false);
  std::string walk_root = CleanSlashed(std::string(root), sys);
  return {std::move(walk_root), CleanSlashed(JoinSlashed(elems, elems.size()), sys)};
}

// The part of a cleaned pattern, or of a path, below the walk root; nothing when it lies outside
// the root (a pattern that cleaning lifted out of it).
std::optional<std::string_view> BelowRoot(std::string_view cleaned, const std::string& root) {
  if (root == ".") {
    if (cleaned == ".." || cleaned.starts_with("../") || cleaned.starts_with('/')) return {};
    return cleaned;
  }
  const std::size_t prefix = RootPrefixLength(root);
  if (cleaned.size() < prefix || !cleaned.starts_with(root) ||
      (!root.ends_with('/') && cleaned[root.size()] != '/')) {
    return std::nullopt;
  }
  return cleaned.substr(prefix);
}

GlobPattern CompileGlob(std::string_view pattern, const System& sys) {
  auto [root, cleaned] = Prepare(pattern, sys);
  const std::optional<std::string_view> below = BelowRoot(cleaned, root);
  std::string re = below ? Translate(*below, sys.case_insensitive) : kMatchesNothing;
  return GlobPattern{std::move(root), std::move(re), std::string(pattern)};
}

GlobPattern CompileGlobBelow(std::string_view root, std::string_view pattern, const System& sys) {
  auto [walk_root, cleaned] = PrepareBelow(root, pattern, sys);
  // Cleaned on its own, the pattern leaves its root only by beginning with "..": then it would
  // have to match a ".." in a path, which no walk writes.
  std::string re = Translate(cleaned, sys.case_insensitive);
  std::string source(root);
  (source += '/') += pattern;
  return GlobPattern{std::move(walk_root), std::move(re), std::move(source)};
}

bool IsPlainGlobText(std::string_view text, const System& sys) {
  for (char c : text) {
    if (c == '*' || sys.IsSeparator(c)) return false;
  }
  return true;
}

GlobPattern CompileGlobFamily(std::string_view root, std::string_view head, std::string_view text,
                              const std::vector<std::size_t>& starts, std::string_view tail,
                              const System& sys) {
  // A plain text inside the element that tail's "*" begins is untouched by substitution and
  // cleaning, and is translated character by character: every member is the pattern head + tail
  // with its piece of text put in where the two meet.
  std::string joined(head);
  joined += tail;
  auto [walk_root, cleaned] = PrepareBelow(root, joined, sys);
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
  std::string source(root);
  source += '/';
  source += head;
  source += text;
  source += tail;
  return GlobPattern{std::move(walk_root), std::move(re), std::move(source)};
}

Result<bool> MatchGlob(std::string_view pattern, std::string_view path, const System& sys) {
  const GlobPattern g = CompileGlob(pattern, sys);
  RE2 re(g.regex, MatchOptions(sys));
  if (!re.ok()) return Fail("glob " + std::string(pattern) + ": " + re.error());
  // The expression is written below the walk root, which the path must begin with.
  const std::optional<std::string_view> below = BelowRoot(path, g.root);
  if (!below) return false;
  return RE2::FullMatch(re2::StringPiece(below->data(), below->size()), re);
}

Result<std::vector<std::string>> GlobAny(const std::vector<std::string>& patterns,
                                         const System& sys) {
  std::vector<GlobPattern> compiled;
  for (const std::string& p : patterns) compiled.push_back(CompileGlob(p, sys));
  return GlobAny(compiled, sys);
}

struct GlobSet::Impl {
  explicit Impl(const System& sys) : set(MatchOptions(sys), RE2::ANCHOR_BOTH) {}
  RE2::Set set;
};

Result<GlobSet> GlobSet::Compile(const std::vector<GlobPattern>& patterns, const System& sys) {
  auto impl = std::make_shared<Impl>(sys);
  for (const GlobPattern& p : patterns) {
    std::string err;
    if (impl->set.Add(p.regex, &err) < 0) return Fail("glob " + p.source + ": " + err);
  }
  if (!impl->set.Compile()) return Fail(kPatternsTooLargeText, ErrorCode::kTooLarge);
  GlobSet set;
  set.impl_ = std::move(impl);
  return set;
}

std::string GlobWalkRoot(std::string_view dir, const System& sys) {
  return CleanSlashed(std::string(dir), sys);
}

Result<void> WalkBelow(const GlobSet& set, const std::string& root, PathSink& sink,
                       std::size_t max_threads, std::optional<platform::File::Handle> ends_with) {
  if (ends_with && platform::ReaderGone(*ends_with)) return Fail(kReaderGone);
  Walk walk(set.impl_->set, root, sink, max_threads, ends_with);
  walk.Run();
  if (walk.left_out() > 0) sink.LeftOut(walk.left_out());
  if (walk.stopped()) return Fail(kReaderGone);
  if (walk.out_of_memory()) return Fail("glob: the patterns need too much memory to match");
  if (walk.allocation_failed()) return Fail(kOutOfMemoryText);
  return {};
}

Result<void> GlobEach(const std::vector<GlobPattern>& compiled, PathSink& sink, const System& sys,
                      std::size_t max_threads, std::optional<platform::File::Handle> ends_with) {
  // Patterns grouped by walk root, each group one walk.
  std::map<std::string, std::vector<GlobPattern>> by_root;
  for (const GlobPattern& p : compiled) by_root[p.root].push_back(p);
  for (const auto& [root, members] : by_root) {
    auto set = GlobSet::Compile(members, sys);
    if (!set) return Fail(set.error());
    if (auto walked = WalkBelow(*set, root, sink, max_threads, ends_with); !walked) return walked;
  }
  return {};
}

Result<std::vector<std::string>> GlobAny(const std::vector<GlobPattern>& compiled,
                                         const System& sys) {
  Collect all;
  if (auto walked = GlobEach(compiled, all, sys); !walked) return Fail(walked.error());
  // One walk yields each path once; walks from nested roots can meet the same path.
  std::vector<std::string>& result = all.paths;
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return std::move(result);
}

Result<std::vector<std::string>> Glob(std::string_view pattern, const System& sys) {
  return GlobAny({std::string(pattern)}, sys);
}

}  // namespace quenlow::pass
