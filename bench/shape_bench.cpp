// Listing on every shape a store takes (see MakeShapedStore), as whole processes: the host
// answering "match_domain", "search" for "" and a fuzzy "search", beside `fdfind -L`, `fdfind -L
// | fzf -f` and the yardstick walker (bench/yardstick.c) at its best thread count. With a second
// hosts given (earlier builds, separated by commas), their requests run too, interleaved with the
// rest. Each cell
// is the median time in ms and the highest peak memory in MiB; each ratio is to the peer named in
// its heading.
//
//   make bench
//   build/release/bench/shape_bench [runs] [old-host,...|-] [largest] [shapes...]
#include <stdlib.h>

#include <thread>

#include "bench/bench_process.h"
#include "bench/bench_stores.h"

using namespace quenlow::bench;

namespace {

std::string Cell(double us, long kib) {
  char cell[64];
  std::snprintf(cell, sizeof cell, "%.1f / %.1f", us / 1000, kib / 1024.0);
  return cell;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<std::string> olds;
  for (std::string list = argc > 2 && std::string(argv[2]) != "-" ? argv[2] : ""; !list.empty();) {
    const std::size_t comma = std::min(list.find(','), list.size());
    olds.push_back(list.substr(0, comma));
    list.erase(0, comma + 1);
  }
  const int largest = argc > 3 ? std::atoi(argv[3]) : 1000000;
  std::vector<std::string> shapes;
  for (int i = 4; i < argc; ++i) shapes.push_back(argv[i]);
  if (shapes.empty()) shapes = {"sites", "nested", "flat", "chain", "links", "deep", "long"};
  const std::string host = QUENLOW_BINARY;
  const std::string yardstick = YARDSTICK_BINARY;
  std::vector<int> threads{1, 2, 4, 8};
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (all > 8) threads.push_back(all);

  const char* requests[] = {"match_domain", "search \"\"", "fuzzy \"exmpl\""};
  std::printf("%d hardware threads; ms / MiB; md = match_domain, fd = fdfind -L, y = yardstick\n",
              all);
  std::printf("%-14s %14s %14s %14s", "store", "yardstick", "fdfind -L", "fd | fzf -f");
  for (const char* r : requests) std::printf(" %30s", r);
  for (std::size_t o = 0; o < olds.size(); ++o) {
    for (const char* r : requests)
      std::printf(" %16s", ("old" + std::to_string(o + 1) + " " + r).c_str());
  }
  std::printf("\n");
  for (const std::string& shape : shapes) {
    for (int entries : {1000, 100000, 1000000}) {
      if (entries > largest || (entries == 1000 && shape != "sites")) continue;
      const std::string store = MakeShapedStore(shape, entries);
      std::vector<Command> commands{
          {"fd", {"fdfind", "-L", "-e", "gpg", ".", store}, ""},
          {"fzf",
           {"sh", "-c", "cd '" + store + "' && fdfind -L -e gpg . | fzf --filter exmpl"},
           ""},
      };
      std::vector<std::string> hosts{host};
      hosts.insert(hosts.end(), olds.begin(), olds.end());
      for (const std::string& h : hosts) {
        commands.push_back(
            {"md", {h}, ListRequest("match_domain", "login.example.com", false, store)});
        commands.push_back({"all", {h}, ListRequest("search", "", false, store)});
        commands.push_back({"fuzzy", {h}, ListRequest("search", "exmpl", true, store)});
      }
      const std::size_t first_yard = commands.size();
      for (int t : threads) {
        commands.push_back({"y", {yardstick, std::to_string(t), store}, ""});
      }
      const int n = entries >= 1000000 ? std::min(runs, 3) : entries >= 100000 ? runs : runs * 10;
      std::vector<long> peaks;
      auto m = Interleaved(commands, n, &peaks, 1);
      std::size_t best = first_yard;
      for (std::size_t i = first_yard; i < commands.size(); ++i) {
        if (m[i] < m[best]) best = i;
      }
      const double yard = m[best], fd = m[0], fzf = m[1];
      char label[32], ycell[32];
      std::snprintf(label, sizeof label, "%s %dk", shape.c_str(), entries / 1000);
      std::snprintf(ycell, sizeof ycell, "%.1f (%dt)", yard / 1000, threads[best - first_yard]);
      std::printf("%-14s %14s %14s %14s", label, ycell, Cell(fd, peaks[0]).c_str(),
                  Cell(fzf, peaks[1]).c_str());
      for (std::size_t i = 2; i < 5; ++i) {
        char cell[64];
        const double peer = i == 4 ? fzf : fd;
        std::snprintf(cell, sizeof cell, "%s (%.2fx fd, %.2fx y)", Cell(m[i], peaks[i]).c_str(),
                      m[i] / peer, m[i] / yard);
        std::printf(" %30s", cell);
      }
      for (std::size_t i = 5; i < first_yard; ++i) {
        std::printf(" %16s", Cell(m[i], peaks[i]).c_str());
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
