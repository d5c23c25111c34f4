// Listing on generated stores of 1,000 to 1,000,000 entries, as whole processes: the host
// answering "search" for "", "match_domain" for a four-label domain and a fuzzy "search" for
// "gthb", beside walking the same store with find(1) and with fd-find (a parallel walker), and
// fd-find piped into fzf for the fuzzy search. Runs are interleaved; each cell is the median time
// and the highest peak memory (what `/usr/bin/time -f %M` shows), and each ratio is to the peer
// named in its heading.
//
//   make bench
//   build/release/bench/store_bench [runs] [host] [largest]
//
// The stores are laid out once in /tmp/quenlow-bench-stores-v3/ and kept for later runs; the
// one of a million entries takes about half a minute to make.
#include <stdlib.h>

#include "bench/bench_process.h"
#include "bench/bench_stores.h"

using namespace quenlow::bench;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  const std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;
  const int largest = argc > 3 ? std::atoi(argv[3]) : 1000000;
  const char* names[] = {"find -L",     "fdfind -L",    "fd | fzf -f",
                         "search \"\"", "match_domain", "fuzzy gthb"};
  std::printf("%-8s", "entries");
  for (const char* n : names) std::printf(" %22s", n);
  std::printf("\n%-8s %22s %22s %22s %22s %22s %22s\n", "", "ms / MiB", "ms / MiB", "ms / MiB",
              "ms / MiB (/fd)", "ms / MiB (/fd)", "ms / MiB (/fd|fzf)");
  for (int entries : {1000, 10000, 100000, 1000000}) {
    if (entries > largest) break;
    const std::string store = MakeStore(entries);
    const int n = runs > 0             ? runs
                  : entries >= 1000000 ? 5
                  : entries >= 100000  ? 15
                  : entries >= 10000   ? 40
                                       : 100;
    const std::vector<Command> commands{
        {"find", {"find", "-L", store, "-name", "*.gpg"}, ""},
        {"fdfind", {"fdfind", "-L", "-e", "gpg", ".", store}, ""},
        {"fzf", {"sh", "-c", "cd '" + store + "' && fdfind -L -e gpg . | fzf --filter gthb"}, ""},
        {"search", {host}, ListRequest("search", "", false, store)},
        {"match_domain",
         {host},
         ListRequest("match_domain", "login.shop.example.com", false, store)},
        {"fuzzy", {host}, ListRequest("search", "gthb", true, store)},
    };
    std::vector<long> peaks;
    auto m = Interleaved(commands, n, &peaks, entries >= 1000000 ? 1 : 3);
    std::printf("%-8d", entries);
    for (std::size_t i = 0; i < m.size(); ++i) {
      char cell[64];
      const double peer = i < 3 ? 0 : i == 5 ? m[2] : m[1];
      if (peer > 0) {
        std::snprintf(cell, sizeof cell, "%.1f / %.1f (%.2fx)", m[i] / 1000, peaks[i] / 1024.0,
                      m[i] / peer);
      } else {
        std::snprintf(cell, sizeof cell, "%.1f / %.1f", m[i] / 1000, peaks[i] / 1024.0);
      }
      std::printf(" %22s", cell);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
