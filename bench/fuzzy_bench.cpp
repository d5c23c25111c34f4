// Fuzzy search. In process: Find over the 100,000 entry paths of a generated store, beside fzf
// filtering the same list as a whole process. As processes: the host answering a fuzzy "search"
// on that store, beside `fdfind -L -e gpg . | fzf --filter QUERY` run in it.
//
//   make bench
//   build/release/bench/fuzzy_bench [runs] [host]
#include <stdlib.h>

#include <chrono>

#include "bench/bench_process.h"
#include "bench/bench_stores.h"
#include "fuzzy/fuzzy.h"

using namespace quenlow::bench;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;
  const std::string store = MakeStore(100000);

  // The candidates as the host builds them: every entry's path, without ".gpg", sorted.
  std::vector<std::string> paths;
  for (auto it =
           fs::recursive_directory_iterator(store, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    std::string p = it->path().string();
    if (p.ends_with(".gpg"))
      paths.push_back(p.substr(store.size() + 1, p.size() - store.size() - 5));
  }
  std::sort(paths.begin(), paths.end());
  // Fresh strings in list order, as the host builds its candidates from the sorted identifiers.
  paths = std::vector<std::string>(paths.begin(), paths.end());
  const std::string list = store + ".paths";
  {
    std::ofstream out(list);
    for (const auto& p : paths) out << p << "\n";
  }
  std::printf("%zu paths\n\n", paths.size());

  std::printf("%-8s %10s %8s %12s %8s %14s %15s %8s\n", "query", "Find (ms)", "matches", "fzf (ms)",
              "ratio", "search (ms)", "fd|fzf (ms)", "ratio");
  for (std::string query : {"gthb", "amzn/alice", "a"}) {
    std::vector<double> find_times;
    std::size_t matches = 0;
    for (int i = 0; i < runs; ++i) {
      auto start = std::chrono::steady_clock::now();
      matches = quenlow::fuzzy::Find(query, paths).size();
      find_times.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    const std::vector<Command> commands{
        {"fzf", {"fzf", "--filter", query}, "", list},
        {"search",
         {host},
         Frame(R"({"action":"search","domain":")" + query +
               R"(","settings":{"use_fuzzy_search":true,"customStores":[{"name":"b","path":")" +
               store + R"("}]}})")},
        {"pipeline",
         {"sh", "-c", "cd '" + store + "' && fdfind -L -e gpg . | fzf --filter '" + query + "'"},
         ""},
    };
    auto m = Interleaved(commands, runs);
    double f = Median(find_times);
    std::printf("%-8s %10.1f %8zu %12.1f %7.2fx %14.1f %15.1f %7.2fx\n", query.c_str(), f / 1000,
                matches, m[0] / 1000, f / m[0], m[1] / 1000, m[2] / 1000, m[1] / m[2]);
  }
  return 0;
}
