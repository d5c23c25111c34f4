// How the walk's speed grows with its threads: a "match_domain" on the generated store of
// 1,000,000 entries (or the size given) in process, with at most 1, 2, 4, 8 and 15 threads,
// beside `fdfind -L -j N` on the same store, runs interleaved. Each cell is the median wall time
// and, in brackets, the speed-up over one thread.
//
//   make bench
//   build/release/bench/walk_bench [runs] [entries]
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "bench/bench_process.h"
#include "bench/bench_stores.h"
#include "pass/disk.h"

using namespace quenlow::bench;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const std::string store = MakeStore(entries);
  const std::size_t counts[] = {1, 2, 4, 8, 15};
  std::printf("%zu hardware threads; %d entries\n",
              static_cast<std::size_t>(std::thread::hardware_concurrency()), entries);
  std::printf("%-8s %20s %20s %10s\n", "threads", "host walk (ms)", "fdfind -j (ms)", "host/fd");
  std::vector<double> host_one, fd_one;
  for (std::size_t threads : counts) {
    std::vector<double> host_times, fd_times;
    for (int round = -1; round < runs; ++round) {
      quenlow::pass::DiskStore disk({{"b", store}});
      disk.set_max_threads(threads);
      const auto start = std::chrono::steady_clock::now();
      auto found = disk.MatchDomain("login.shop.example.com", {});
      const double t =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
      if (!found) return 1;
      const double f =
          RunOnce({"fdfind", "-L", "-j", std::to_string(threads), "-e", "gpg", ".", store}, "");
      if (round < 0) continue;
      host_times.push_back(t);
      fd_times.push_back(f);
    }
    const double h = Median(host_times), f = Median(fd_times);
    if (threads == 1) {
      host_one.push_back(h);
      fd_one.push_back(f);
    }
    char hc[32], fc[32];
    std::snprintf(hc, sizeof hc, "%.0f (%.2fx)", h / 1000, host_one[0] / h);
    std::snprintf(fc, sizeof fc, "%.0f (%.2fx)", f / 1000, fd_one[0] / f);
    std::printf("%-8zu %20s %20s %9.2fx\n", threads, hc, fc, h / f);
    std::fflush(stdout);
  }
  return 0;
}
