// Every allocation of a listing made to fail in turn, on the walk's threads as on the loop's: the
// loop answers every time, with the whole list or with "out of memory", and never aborts nor
// gives a shorter list as whole.
//
// This program replaces the global operator new, so it is a test program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "host/frame.h"
#include "host/run.h"
#include "pass/disk.h"
#include "tests/string_reader.h"
#include "tests/testing.h"

namespace {

// Allocations left before the one that fails; below zero, none fails.
std::atomic<long> allocations_left{-1};
// Whether the armed allocation was reached.
std::atomic<bool> allocation_failed{false};

}  // namespace

void* operator new(std::size_t size) {
  if (allocations_left.load(std::memory_order_relaxed) >= 0 &&
      allocations_left.fetch_sub(1, std::memory_order_relaxed) == 0) {
    allocation_failed.store(true);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// What operator new above takes from malloc goes back to free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace quenlow::host {
namespace {

using testing::StringReader;
using testing::TempDir;

// Keeps what is written in room reserved beforehand, so that writing allocates nothing.
class ReservedWriter : public Writer {
 public:
  ReservedWriter() { text.reserve(2 * kMaxPayload); }
  Result<void> Write(std::string_view data) override {
    if (text.size() + data.size() > text.capacity()) return Fail("write: no room");
    text.append(data);
    return {};
  }
  Result<void> Flush() override { return {}; }
  std::string text;
};

struct NoDecrypter : login::Decrypter {
  Result<std::unique_ptr<login::Decryption>> Start(platform::File&, std::string_view) override {
    return Fail("no decryption here");
  }
};
struct NoConfinement : platform::Confinement {
  bool Narrow(const char*) override { return false; }
  bool FilterSystemCalls() override { return false; }
};
struct NoLog : host::Log {
  void Write(std::string_view) override {}
};

// One run of the loop on request, with the allocation numbered fail_at failing (none when it is
// negative). Gives the reply's bytes, and whether the failing allocation was reached.
std::pair<std::string, bool> Serve(const std::string& request, long fail_at) {
  pass::DiskStoreResolver stores;
  NoDecrypter decrypter;
  NoConfinement confinement;
  NoLog log;
  const Services services{stores, decrypter, confinement, log};
  StringReader in(Frame(request));
  ReservedWriter out;
  allocation_failed.store(false);
  allocations_left.store(fail_at);
  (void)Run(in, out, services);
  allocations_left.store(-1);
  return {out.text, allocation_failed.load()};
}

TEST(OutOfMemory, EveryAllocationOfAListingThatFailsGivesAReply) {
  // Enough folders for the walk to start threads of its own, links among them.
  TempDir dir;
  for (int site = 0; site < 48; ++site) {
    const std::string folder = "store/site" + std::to_string(site) + ".example.com/";
    for (const char* entry : {"alice.gpg", "bob.gpg", "deep/carol.gpg"}) dir.File(folder + entry);
  }
  dir.Link("site3.example.com", "store/alias.example.com");
  const std::string settings = R"(,"settings":{"customStores":[{"name":"s","path":")" +
                               dir / "store" + R"("}],"use_fuzzy_search":)";
  const std::string out_of_memory = Frame("\"out of memory\"\n");
  for (const std::string& request : {
           R"({"action":"search","domain":"")" + settings + "false}}",
           R"({"action":"match_domain","domain":"www.site7.example.com")" + settings + "false}}",
           R"({"action":"search","domain":"sitalice")" + settings + "true}}",
       }) {
    const auto [whole, reached] = Serve(request, -1);
    ASSERT_FALSE(reached);
    ASSERT_GT(whole.size(), 50u) << request;
    // Allocation n fails, for every n until a run needs fewer allocations than that; the walk's
    // threads make the count vary from run to run, so a few runs past the first such end.
    long n = 0;
    for (int unreached = 0; unreached < 3 && n < 1'000'000; ++n) {
      const auto [reply, failed] = Serve(request, n);
      if (!failed) {
        ++unreached;
        EXPECT_EQ(reply, whole) << request << ", allocation " << n << " not reached";
        continue;
      }
      unreached = 0;
      if (reply != whole) {
        ASSERT_EQ(reply, out_of_memory) << request << ", allocation " << n;
      }
    }
    EXPECT_GT(n, 100) << request;
  }
}

}  // namespace
}  // namespace quenlow::host
