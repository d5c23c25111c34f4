#include "pass/walk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/mutex.h"
#include "platform/file.h"
#include "platform/threads.h"

namespace quenlow::pass {
namespace {

const Error kReaderGone{"the walk stopped: the host's output has no reader any more",
                        ErrorCode::kEndOfInput};

using platform::EntryType;
using platform::FileId;
using platform::Lstat;
using platform::ReadDirectory;
using platform::Stat;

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
  Walk(const GlobSet& set, std::string root, PathSink& sink, std::size_t max_threads,
       std::optional<platform::File::Handle> ends_with)
      : set_(set),
        root_(std::move(root)),
        below_(GlobBelowOffset(root_)),
        sink_(sink),
        max_threads_(max_threads),
        ends_with_(ends_with) {}

  void Run() EXCLUDES(mu_) {
    auto top = std::make_shared<Batch>();
    top->up = Ancestors();
    top->Add(root_, false);
    {
      MutexLock lock(mu_);
      ranges_.push_back(Range{std::move(top), 0});
      pending_ = 1;
      met_ = 1;
    }
    Work(false);
    std::vector<std::thread> threads;
    {
      MutexLock lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  /// Whether the matcher ran out of memory on some path, which then counted as no match.
  bool out_of_memory() const { return out_of_memory_.load(); }
  /// Whether the process ran out of memory during the walk, which then left out what it could
  /// not hold.
  bool allocation_failed() const { return allocation_failed_.load(); }
  /// How many ways into a directory reached again were not walked: past the budget of
  /// re-entries.
  std::size_t left_out() EXCLUDES(seen_mu_) {
    MutexLock lock(seen_mu_);
    return left_out_;
  }
  /// Whether the walk stopped because the stream it watches lost its reader.
  bool stopped() const { return stopped_.load(); }
  /// Why the walk failed, when the system lacked what it needed.
  std::optional<Error> failure() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return failure_;
  }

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
  // one thread per CPU the process may use, and as long as the work repays another start: with W
  // the work known so far, in visits of short directories, and a start costing kStartVisits of
  // them, T threads take about W / T + T * kStartVisits, least at T = sqrt(W / kStartVisits).
  // So a store of a few hundred folders is walked on a few threads, while one of thousands (or
  // of a few long folders) has every thread walking before its top directory has been read. The
  // work known is what has been met (each directory a visit, each kEntriesPerVisit entries read
  // another), or, where more, the entries that the directories opened so far may hold, told by
  // their size before they are read (kBytesPerEntry bytes each, in directories longer than
  // kSmallDirectory bytes). Measured: a short directory is opened, read and closed in about the
  // time that 20 entries take to read, and a thread starts in the time of some 10 such visits (more
  // when several start at once).
  static constexpr std::size_t kFanOutAfter = 16;
  static constexpr std::size_t kWorkPerThread = 4;
  static constexpr std::size_t kStartVisits = 10;
  static constexpr std::size_t kEntriesPerVisit = 20;
  static constexpr std::uint64_t kBytesPerEntry = 32;
  static constexpr std::uint64_t kSmallDirectory = 4096;

  // What a thread has met since it last took the lock: added to the walk's counts then.
  struct Met {
    std::size_t read = 0;      // entries read
    std::size_t expected = 0;  // entries that the directories it opened may hold
  };

  // Walks until nothing waits. Never throws: when memory runs out outside a visit (a lane, the
  // lane's last hand-over, taking a directory), the directories this thread holds are counted as
  // done, what waits is dropped and the walk fails, so that every thread still comes to its end.
  void Work(bool worker) EXCLUDES(mu_) {
    // A worker opens and closes only directories of its own: in a table of its own they take no
    // lock that the other threads take.
    if (worker) platform::OwnDescriptorTable();
    std::array<Taken, kTakeAtMost> taken;
    std::size_t count = 0;  // how many of taken were taken and wait to be counted as done
    try {
      WorkWith(taken, count);
    } catch (const std::bad_alloc&) {
      allocation_failed_.store(true);
      MutexLock lock(mu_);
      for (std::size_t i = 0; i < count; ++i) {
        taken[i].found = nullptr;
        if (--pending_ == 0) cv_.NotifyAll();
      }
      DropWaitingLocked();
    }
  }

  // When many directories wait, a thread takes several at once, up to kTakeAtMost and never more
  // than its share, so that a run of short visits takes the lock once.
  static constexpr std::size_t kTakeAtMost = 8;
  struct Taken {
    std::string dir;
    std::shared_ptr<const Chain> up;
    bool linked = false;
    std::shared_ptr<Batch> found;  // the subdirectories its visit found
  };

  // Work's loop, with the directories this thread holds in taken[0, count).
  void WorkWith(std::array<Taken, kTakeAtMost>& taken, std::size_t& count) EXCLUDES(mu_) {
    std::unique_ptr<PathSink::Lane> lane;
    {
      MutexLock lock(mu_);
      lane = sink_.NewLane();
    }
    std::string child;  // the path being tested, its buffer reused from entry to entry
    Met met;
    for (;;) {
      bool start_worker = false;
      {
        // One lock ends the visits (what they found handed over, the visits counted as done)
        // and takes the next directories.
        MutexLock lock(mu_);
        for (std::size_t i = 0; i < count; ++i) FinishLocked(taken[i].linked, taken[i].found);
        CountLocked(met);
        count = 0;
        while (ranges_.empty() && pending_ != 0) cv_.Wait(mu_);
        if (ranges_.empty()) break;
        const std::size_t want =
            std::clamp<std::size_t>(pending_ / (kWorkPerThread * WalkingLocked()), 1, kTakeAtMost);
        for (; count < want && !ranges_.empty(); ++count) {
          TakeLocked(taken[count].dir, taken[count].up, taken[count].linked);
        }
        // Decided while this thread holds a directory: the walk can't end before the worker
        // has started.
        start_worker = WantWorkerLocked();
      }
      if (start_worker) StartWorker();
      for (std::size_t i = 0; i < count; ++i) {
        Taken& t = taken[i];
        VisitOrFail(t.dir, t.up, t.linked, *lane, child, t.found, met, 0);
      }
    }
    lane->Finish();
  }

  // Whether another worker is to start, which is then counted as starting. With mu_ held, by a
  // thread in the middle of a visit.
  bool WantWorkerLocked() REQUIRES(mu_) {
    const std::size_t walking = WalkingLocked();
    if (met_ < kFanOutAfter || pending_ <= kWorkPerThread * walking) return false;
    const std::size_t work = std::max(met_ + read_ / kEntriesPerVisit, expected_);
    if ((walking + 1) * (walking + 1) > work / kStartVisits) return false;
    if (!max_workers_) {
      max_workers_ = MaxWorkers();
      threads_.reserve(*max_workers_);  // so that keeping a started thread can't fail
    }
    if (walking - 1 >= *max_workers_) return false;
    ++starting_;
    return true;
  }

  // Adds what a thread has met to the walk's counts, and starts its own again. With mu_ held.
  void CountLocked(Met& met) REQUIRES(mu_) {
    read_ += met.read;
    expected_ += met.expected;
    met = Met{};
  }

  // The threads walking or starting, the calling one among them. With mu_ held.
  std::size_t WalkingLocked() const REQUIRES(mu_) { return threads_.size() + starting_ + 1; }

  // Counts a visit as done, what it found handed over. With mu_ held. Never throws.
  void FinishLocked(bool linked, std::shared_ptr<Batch>& found) REQUIRES(mu_) {
    LookLocked();
    if (!linked) plain_.fetch_add(1, std::memory_order_relaxed);
    HandLocked(found);
    if (--pending_ == 0) cv_.NotifyAll();
    // A walk that has failed ends as soon as the visits under way do.
    if (allocation_failed_.load() && !ranges_.empty()) DropWaitingLocked();
  }

  // Starts a worker that WantWorkerLocked counted as starting. Without mu_ held.
  void StartWorker() EXCLUDES(mu_) {
    try {
      std::thread thread([this] { Work(true); });
      MutexLock lock(mu_);
      threads_.push_back(std::move(thread));
      --starting_;
    } catch (const std::exception&) {  // the system gives no more threads: walk with those
      MutexLock lock(mu_);
      --starting_;
      max_workers_ = threads_.size() + starting_;
    }
  }

  // Visits, and when memory runs out on the way, counts the visit as done and the walk as
  // failed: the other threads go on to the end, which keeps the count of what waits true.
  void VisitOrFail(const std::string& path, const std::shared_ptr<const Chain>& up, bool linked,
                   PathSink::Lane& lane, std::string& child, std::shared_ptr<Batch>& found,
                   Met& met, int depth) {
    try {
      Visit(path, up, linked, lane, child, found, met, depth);
    } catch (const std::bad_alloc&) {
      allocation_failed_.store(true);
      found = nullptr;
    }
  }

  // How often the watched stream is looked at, at most: far within the 100 ms in which the
  // host ends once its browser has gone, and one poll where there were thousands (the clock is
  // read without a system call). Asked when a thread takes the lock between directories (a visit
  // ends, or a long one hands over what it found so far).
  static constexpr std::chrono::milliseconds kLookEvery{10};

  // Looks at the watched stream, now and then, and stops the walk once it has lost its reader.
  // With mu_ held.
  void LookLocked() REQUIRES(mu_) {
    if (!ends_with_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look_ < kLookEvery) return;
    last_look_ = now;
    if (!stopped_.load() && platform::ReaderGone(*ends_with_)) StopLocked();
  }

  // Stops the walk: its output has no reader any more. With mu_ held.
  void StopLocked() REQUIRES(mu_) {
    stopped_.store(true);
    DropWaitingLocked();
  }

  // Drops every directory that waits, so that the threads end once their visits do, and makes
  // sure nothing more is handed over. With mu_ held.
  void DropWaitingLocked() REQUIRES(mu_) {
    halted_.store(true);
    for (const Range& r : ranges_) pending_ -= r.batch->ends.size() - r.next;
    ranges_.clear();
    cv_.NotifyAll();
  }

  // Fails the walk with why (the first failure is the one kept) and ends it as soon as the
  // visits under way end.
  void Abandon(Error why) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (!failure_) failure_ = std::move(why);
    DropWaitingLocked();
  }

  // Takes the directory waiting at the back. With mu_ held, and one waiting.
  void TakeLocked(std::string& dir, std::shared_ptr<const Chain>& up, bool& linked) REQUIRES(mu_) {
    Range& r = ranges_.back();
    dir.assign(r.batch->parent);
    dir += r.batch->Name(r.next);
    up = r.batch->up;
    linked = r.batch->links[r.next] || (up != nullptr && up->linked);
    if (++r.next == r.batch->ends.size()) ranges_.pop_back();
  }

  // Hands the subdirectories found to the other threads. With mu_ held. Never throws: when
  // there is no memory to keep them, the walk fails.
  void HandLocked(std::shared_ptr<Batch>& found) REQUIRES(mu_) {
    if (found == nullptr) return;
    if (halted_.load()) {  // nothing more is walked
      found = nullptr;
      return;
    }
    const std::size_t n = found->ends.size();
    try {
      ranges_.push_back(Range{found, 0});  // first: it is what may fail
    } catch (const std::bad_alloc&) {
      allocation_failed_.store(true);
      found = nullptr;
      DropWaitingLocked();
      return;
    }
    pending_ += n;
    met_ += n;
    found = nullptr;
    cv_.NotifyAll();
  }

  // The threads that may walk beside the calling one.
  std::size_t MaxWorkers() const { return WalkThreads(max_threads_) - 1; }

  // Hands path to lane when it matches any of the patterns, asked of the part from from on: the
  // part below the root, or the name alone where that answers for it.
  void Test(const std::string& path, std::size_t from, PathSink::Lane& lane) const {
    // The patterns are written below the root: the same matcher serves a walk from any root.
    switch (set_.Matches(std::string_view(path).substr(from))) {
      case GlobSet::Match::kYes:
        lane.Take(path);
        break;
      case GlobSet::Match::kOutOfMemory:
        out_of_memory_.store(true);
        break;
      case GlobSet::Match::kNo:
        break;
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
  bool MayEnter(const FileId& id, bool linked) EXCLUDES(seen_mu_) {
    if (!linked) return true;
    const std::uint64_t key = id.volume * 0x9E3779B97F4A7C15ull ^ id.file;
    MutexLock lock(seen_mu_);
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
  std::size_t Hand(std::shared_ptr<Batch>& found, Met& met) EXCLUDES(mu_) {
    bool start_worker = false;
    std::size_t waiting = 0;
    {
      MutexLock lock(mu_);
      LookLocked();
      HandLocked(found);
      CountLocked(met);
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
  std::optional<std::size_t> HelpOnce(PathSink::Lane& lane, Met& met, int depth) EXCLUDES(mu_) {
    std::string dir;
    std::shared_ptr<const Chain> up;
    bool linked = false;
    {
      MutexLock lock(mu_);
      if (ranges_.empty()) return std::nullopt;
      TakeLocked(dir, up, linked);
    }
    std::string child;
    std::shared_ptr<Batch> found;
    VisitOrFail(dir, up, linked, lane, child, found, met, depth);
    MutexLock lock(mu_);
    FinishLocked(linked, found);
    CountLocked(met);
    return pending_;
  }

  // Tests the entries of the directory at path as they are read. The subdirectories to enter go
  // into found, made only when there is one, and are handed over while a long directory is still
  // being read, so that other threads can walk them: kBatchNames at first, so that they soon
  // have some, then twice as many at each hand-over up to kMostBatchNames, so that a directory
  // of hundreds of thousands (whose reading the rest of the walk waits for) takes the lock a few
  // hundred times, not thousands; but never more than kMostBatchBytes of names, as a batch
  // taken in part still holds all of them.
  static constexpr std::size_t kBatchNames = 64;
  static constexpr std::size_t kMostBatchNames = 1024;
  static constexpr std::size_t kMostBatchBytes = 16 * 1024;
  void Visit(const std::string& path, const std::shared_ptr<const Chain>& up, bool linked,
             PathSink::Lane& lane, std::string& child, std::shared_ptr<Batch>& found, Met& met,
             int depth) {
    // What the sink no longer wants is not read at all.
    if (path != root_ && lane.Skips(path)) return;
    // The directory's own link in the chain, made only once a subdirectory needs it as its up:
    // most directories have none, and each link made counts on its parent's from every thread.
    FileId here_id;
    std::shared_ptr<const Chain> here;
    std::size_t prefix = 0;
    std::size_t match_from = below_;
    auto enter_directory = [&](const FileId& id, std::uint64_t bytes) {
      // A directory that is one on its own path (a bind mount, or a link the system shows as a
      // plain directory) would be walked forever: it is not entered.
      if (OnChain(up.get(), id)) return false;
      if (!MayEnter(id, linked)) return false;
      if (bytes > kSmallDirectory) met.expected += static_cast<std::size_t>(bytes / kBytesPerEntry);
      here_id = id;
      child.clear();
      if (path != ".") {
        child = path;
        if (child.back() != '/') child.push_back('/');
      }
      prefix = child.size();
      // Asked once for the directory: whether its entries' names alone tell the patterns'
      // answer, so that matching costs the names' bytes, not their whole paths'.
      const std::size_t below = std::min(below_, prefix);
      match_from =
          set_.ByName(std::string_view(child).substr(below, prefix - below)) ? prefix : below_;
      return true;
    };
    // Adds a subdirectory to walk; gives whether reading the directory goes on: not once the
    // walk has stopped, nor once the sink wants nothing more of what the directory holds.
    std::size_t batch_names = kBatchNames;
    auto enter = [&](std::string_view name, bool link) {
      if (lane.Skips(child)) return true;  // child is the subdirectory's path
      if (found == nullptr) {
        found = std::make_shared<Batch>();
        found->parent.assign(child, 0, prefix);
        if (here == nullptr) here = std::make_shared<const Chain>(Chain{here_id, up, linked});
        found->up = here;
      }
      found->Add(name, link);
      if (found->ends.size() < batch_names && found->names.size() < kMostBatchBytes) return true;
      batch_names = std::min(2 * batch_names, kMostBatchNames);
      std::optional<std::size_t> waiting = Hand(found, met);
      while (*waiting > kMaxWaiting && depth < kMaxNesting) {
        waiting = HelpOnce(lane, met, depth + 1);
        if (!waiting) break;
      }
      return !halted_.load() && (path == root_ || !lane.Skips(path));
    };
    auto each = [&](std::string_view name, EntryType type) {
      ++met.read;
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
          return target->id == here_id || OnChain(up.get(), target->id) || enter(name, true);
        }
      } else if (type == EntryType::kDirectory && !enter(name, false)) {
        return false;
      }
      Test(child, match_from, lane);
      return true;
    };
    // Unreadable: skipped, the rest of the walk goes on, and what was read before a failure
    // stays. But a directory that the system had no descriptor (or memory) left to read would
    // make a shorter list that looks whole: that fails the walk.
    auto listed = ReadDirectory(path, enter_directory, each);
    if (!listed && listed.error().code == ErrorCode::kOutOfResources) {
      Abandon(std::move(listed.error()));
    }
  }

  const GlobSet& set_;
  const std::string root_;
  const std::size_t below_;  // where the part of a path below the root begins
  PathSink& sink_;
  const std::size_t max_threads_;

  Mutex mu_;
  CondVar cv_;
  // The directories waiting, the batch found last at the back.
  std::vector<Range> ranges_ GUARDED_BY(mu_);
  std::size_t pending_ GUARDED_BY(mu_) = 0;  // directories waiting or being visited
  std::size_t met_ GUARDED_BY(mu_) = 0;      // directories ever waiting
  std::size_t read_ GUARDED_BY(mu_) = 0;     // entries read, as counted so far
  // Entries that the directories opened may hold, as counted so far.
  std::size_t expected_ GUARDED_BY(mu_) = 0;
  // Once the walk has stopped or failed: nothing more is handed over, nor read further.
  std::atomic<bool> halted_{false};
  std::optional<Error> failure_ GUARDED_BY(mu_);
  // When the watched stream was looked at last; at first as long ago as makes the first taking
  // of the lock look at once.
  std::chrono::steady_clock::time_point last_look_ GUARDED_BY(mu_) =
      std::chrono::steady_clock::now() - kLookEvery;
  std::vector<std::thread> threads_ GUARDED_BY(mu_);
  // Workers counted as starting, not yet in threads_.
  std::size_t starting_ GUARDED_BY(mu_) = 0;
  // Looked up once fanning out is first considered.
  std::optional<std::size_t> max_workers_ GUARDED_BY(mu_);
  const std::optional<platform::File::Handle> ends_with_;
  mutable std::atomic<bool> out_of_memory_{false};
  std::atomic<bool> allocation_failed_{false};
  std::atomic<bool> stopped_{false};
  // Directories visited by the tree's own way to them, counted where a visit ends (under mu_,
  // which that takes anyway) and read under seen_mu_.
  std::atomic<std::size_t> plain_{0};
  Mutex seen_mu_;
  std::unordered_set<std::uint64_t> seen_ GUARDED_BY(seen_mu_);  // entered through links
  std::size_t reentries_ GUARDED_BY(seen_mu_) = 0;
  std::size_t left_out_ GUARDED_BY(seen_mu_) = 0;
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
    void Take(std::string_view path) override { local_.emplace_back(path); }
    void Finish() override {
      MutexLock lock(all_.mu_);
      all_.paths.insert(all_.paths.end(), std::make_move_iterator(local_.begin()),
                        std::make_move_iterator(local_.end()));
    }

   private:
    Collect& all_;
    std::vector<std::string> local_;
  };
  Mutex mu_;
};

}  // namespace

std::size_t WalkThreads(std::size_t max_threads) {
  // The CPUs the process may use: its affinity mask and its control group's quota.
  const std::size_t all = platform::UsableCpus();
  return max_threads > 0 ? std::min(all, max_threads) : all;
}

Result<std::vector<std::string>> GlobAny(const std::vector<std::string>& patterns,
                                         const System& sys, const GlobVariables& vars) {
  std::vector<GlobPattern> compiled;
  for (const std::string& p : patterns) compiled.push_back(CompileGlob(p, sys, vars));
  return GlobAny(compiled, sys);
}

Result<void> WalkBelow(const GlobSet& set, const std::string& root, PathSink& sink,
                       std::size_t max_threads, std::optional<platform::File::Handle> ends_with) {
  if (ends_with && platform::ReaderGone(*ends_with)) return Fail(kReaderGone);
  Walk walk(set, root, sink, max_threads, ends_with);
  walk.Run();
  if (walk.left_out() > 0) sink.LeftOut(walk.left_out());
  if (walk.stopped()) return Fail(kReaderGone);
  if (auto failure = walk.failure()) return Fail(std::move(*failure));
  if (walk.out_of_memory()) return Fail("glob: the patterns need too much memory to match");
  if (walk.allocation_failed()) return Fail(kOutOfMemoryText);
  return {};
}

void WalkSideBySide(const GlobSet& set, std::vector<Walked>& walks, std::size_t max_threads,
                    std::optional<platform::File::Handle> ends_with) {
  const std::size_t n = walks.size();
  const auto walk = [&](std::size_t i, std::size_t threads) {
    try {
      walks[i].result = WalkBelow(set, walks[i].root, *walks[i].sink, threads, ends_with);
    } catch (const std::bad_alloc&) {  // before the walk had started its threads
      walks[i].result = Fail(kOutOfMemoryText);
    }
  };
  // One walk takes every thread, and counts the CPUs only once it fans out.
  if (n <= 1) {
    if (n == 1) walk(0, max_threads);
    return;
  }
  std::atomic<std::size_t> next{0};
  const std::size_t all = WalkThreads(max_threads);
  const std::size_t runners = std::min(n, all);
  const std::size_t each = std::max<std::size_t>(1, all / runners);
  const auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) walk(i, each);
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(runners - 1);
    for (std::size_t r = 1; r < runners; ++r) threads.emplace_back(run);
  } catch (const std::exception&) {  // the system gives no more threads: walk with those
  }
  run();
  for (std::thread& t : threads) t.join();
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

Result<std::vector<std::string>> Glob(std::string_view pattern, const System& sys,
                                      const GlobVariables& vars) {
  return GlobAny({std::string(pattern)}, sys, vars);
}

}  // namespace quenlow::pass
