// Domain search on generated stores of 1,000, 10,000 and 100,000 entries, as a whole process:
// the host answering "match_domain" for a four-label domain, beside walking the same store with
// find(1) and with fd-find (a parallel walker), runs interleaved.
//
//   make bench
//   build/release/bench/store_bench [runs] [host]
//
// The stores are laid out once in /tmp/quenlow-bench-stores/ and kept for later runs.
#include <stdlib.h>

#include "bench/bench_process.h"
#include "bench/bench_stores.h"

using namespace quenlow::bench;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;
  std::printf("%-8s %14s %14s %14s %12s %12s\n", "entries", "host (ms)", "find (ms)",
              "fd-find (ms)", "host/find", "host/fd");
  for (int entries : {1000, 10000, 100000}) {
    std::string store = MakeStore(entries);
    int n = runs > 0 ? runs : entries >= 100000 ? 15 : entries >= 10000 ? 40 : 150;
    const std::vector<Command> commands{
        {"host",
         {host},
         Frame(R"({"action":"match_domain","domain":"login.shop.example.com",)"
               R"("settings":{"customStores":[{"name":"b","path":")" +
               store + R"("}]}})")},
        {"find", {"find", "-L", store, "-name", "*.gpg"}, ""},
        {"fdfind", {"fdfind", "-L", "-e", "gpg", ".", store}, ""},
    };
    auto m = Interleaved(commands, n);
    std::printf("%-8d %14.1f %14.1f %14.1f %11.2fx %11.2fx\n", entries, m[0] / 1000, m[1] / 1000,
                m[2] / 1000, m[0] / m[1], m[0] / m[2]);
  }
  return 0;
}
