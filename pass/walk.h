// The walk: every path below a directory, following symbolic links, tested against compiled
// patterns (pass/pattern.h) on as many threads as the machine has, and handed over as found.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/system.h"
#include "pass/pattern.h"
#include "platform/file.h"

namespace quenlow::pass {

/// The paths below the patterns' walk roots that match any of the patterns, each path once, sorted
/// byte-wise: the union of globbing each pattern on its own. Patterns that share a walk root
/// share one walk, which tests every path against all of them at once.
///
/// The walk visits every entry, names beginning with "." included; it enters symbolic links to
/// directories under the link's own path (but never one that leads back to a directory above it,
/// which is not listed either) and tests any other link like a file; a directory that matches is
/// listed and still entered, unless it is one of the directories above it (a bind mount, say);
/// the root itself is never listed. Paths have "/" between levels and begin with the root as
/// written ("." is left out). A root that can't be read gives no paths, and a directory below it
/// that can't be read is skipped while the walk goes on, unless what it lacked was the system's
/// (descriptors, memory: ErrorCode::kOutOfResources), which fails the walk: a list that only the
/// environment shortened is never given as whole. Fails too when a pattern can't be made into a
/// matcher, or when matching needs more memory than the matcher may take. The host lists
/// through GlobEach; this is used by tests and the fuzz targets.
Result<std::vector<std::string>> GlobAny(const std::vector<std::string>& patterns,
                                         const System& sys = System::Current(),
                                         const GlobVariables& vars = {});
/// GlobAny for patterns already compiled (for the same system).
Result<std::vector<std::string>> GlobAny(const std::vector<GlobPattern>& patterns,
                                         const System& sys = System::Current());

/// Where a walk hands over the paths it finds: each thread of the walk takes a lane of its own
/// and gives it the paths it finds, one at a time.
class PathSink {
 public:
  class Lane {
   public:
    virtual ~Lane() = default;
    /// A path that matched; the view lasts only for the call.
    virtual void Take(std::string_view path) = 0;
    /// Whether nothing below the directory at path (written as the walk writes paths) can be
    /// wanted any more: such a directory is not walked. Asked before each directory below the
    /// root is read.
    virtual bool Skips(std::string_view path) {
      (void)path;
      return false;
    }
    /// Hands over whatever the lane still holds: called once its thread has walked its last
    /// directory, before the lane is destroyed. A lane whose walk failed is destroyed without it.
    /// Take, Skips and Finish may throw std::bad_alloc, which fails the walk with "out of
    /// memory" (never a shorter list given as whole); a lane's destructor must not throw.
    virtual void Finish() {}
  };
  virtual ~PathSink() = default;
  /// A lane for a thread that starts walking; never called by two threads at once. The lane is
  /// used and destroyed on that thread.
  virtual std::unique_ptr<Lane> NewLane() = 0;
  /// Once a walk has ended: how many ways into directories reached again it did not walk, past
  /// its budget of re-entries (see WalkBelow).
  virtual void LeftOut(std::size_t ways) { (void)ways; }
};

/// GlobAny, handing each path to sink as the walk finds it instead of collecting them; a path
/// that walks from nested roots both meet is handed over once by each. At most max_threads
/// threads walk at once (0: one for each hardware thread). When the pipe that ends_with writes to
/// (the host's standard output) loses its reader, the walk stops within a few directories and
/// fails with ErrorCode::kEndOfInput: nobody is left to read what it would find.
Result<void> GlobEach(const std::vector<GlobPattern>& patterns, PathSink& sink,
                      const System& sys = System::Current(), std::size_t max_threads = 0,
                      std::optional<platform::File::Handle> ends_with = std::nullopt);

/// One walk of WalkSideBySide: below root (a GlobWalkRoot), into sink; its result once it has
/// ended.
struct Walked {
  std::string root;
  PathSink* sink = nullptr;
  Result<void> result;
};

/// WalkBelow for each of walks, side by side: at most max_threads threads in all (0: one for
/// each hardware thread), shared out between the walks, so that many small folders cost about
/// what one walk of all of them would, not the sum of as many walks one after another. Each
/// walk's result goes into its result; a walk that runs out of memory before it starts fails
/// with "out of memory".
void WalkSideBySide(const GlobSet& set, std::vector<Walked>& walks, std::size_t max_threads = 0,
                    std::optional<platform::File::Handle> ends_with = std::nullopt);

/// How many threads a walk of at most max_threads uses (0: no bound): one for each CPU the
/// process may use at most (platform::UsableCpus).
std::size_t WalkThreads(std::size_t max_threads);

/// The stack a walking thread needs, with room to spare: a visit reads its directory into a
/// buffer of 32 KiB on the stack (platform::ReadDirectory), and visits nest five deep at most (a
/// thread reading a long directory walks some of what waits itself). Measured: a wide store's
/// walk, nesting, fails with 64 KiB and succeeds with 128 KiB.
inline constexpr std::size_t kWalkThreadStack = 512 * 1024;

/// GlobEach for patterns compiled together, walked below root (a GlobWalkRoot). A directory
/// reached again through a link, by another way, is walked again under its own path only within
/// a budget of re-entries (a few times the distinct directories seen, and some thousands
/// besides); past it such ways are left out, and the sink is told how many. A link to a
/// directory that holds the root is a way back into it, and is not entered.
Result<void> WalkBelow(const GlobSet& set, const std::string& root, PathSink& sink,
                       std::size_t max_threads = 0,
                       std::optional<platform::File::Handle> ends_with = std::nullopt);

/// GlobAny for one pattern. Used by tests.
Result<std::vector<std::string>> Glob(std::string_view pattern,
                                      const System& sys = System::Current(),
                                      const GlobVariables& vars = {});

}  // namespace quenlow::pass
