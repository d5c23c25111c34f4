// Domain search on generated stores of 1,000, 10,000 and 100,000 entries, as a whole process:
// the host answering "match_domain" for a four-label domain, beside walking the same store with
// find(1) and with fd-find (a parallel walker), runs interleaved.
//
//   make bench
//   build/release/bench/store_bench [runs] [host]
//
// The stores are laid out once in /tmp/quenlow-bench-stores/ and kept for later runs.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bench/bench_process.h"

using namespace quenlow::bench;
namespace fs = std::filesystem;

namespace {

// A store nested like a real one: categories, site directories named after domains holding one
// to four accounts, some sites as single files at the top of a category, and a few directories
// linked into another place.
std::string makeStore(int entries) {
  std::string root = "/tmp/quenlow-bench-stores/" + std::to_string(entries);
  if (fs::exists(root + "/.complete")) return root;
  fs::remove_all(root);
  std::mt19937 rng(entries);
  const char* categories[] = {"web", "email", "work", "bank", "shop", "social", "dev", "games"};
  const char* tlds[] = {"com", "org", "net", "de", "co.uk", "io"};
  const char* users[] = {"alice", "bob", "carol", "dave", "erin", "frank"};
  int made = 0, site = 0;
  while (made < entries) {
    std::string cat = categories[rng() % 8];
    std::string domain = "site" + std::to_string(site++) + "." + tlds[rng() % 6];
    if (rng() % 4 == 0) {
      fs::create_directories(root + "/" + cat);
      std::ofstream(root + "/" + cat + "/" + domain + ".gpg") << "x";
      ++made;
      continue;
    }
    std::string dir = root + "/" + cat + "/" + domain;
    fs::create_directories(dir);
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0 && made < entries; --n, ++made) {
      std::ofstream(dir + "/" + users[(n + site) % 6] + ".gpg") << "x";
    }
  }
  fs::create_directories(root + "/shop/example.com");
  std::ofstream(root + "/shop/example.com/alice.gpg") << "x";
  std::ofstream(root + "/.gpg-id") << "KEY\n";
  fs::create_directories(root + "/shared");
  fs::create_directory_symlink(root + "/shop/example.com", root + "/shared/example");
  fs::create_directory_symlink("../email", root + "/shared/mail");
  std::ofstream(root + "/.complete");
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;
  std::printf("%-8s %14s %14s %14s %12s %12s\n", "entries", "host (ms)", "find (ms)",
              "fd-find (ms)", "host/find", "host/fd");
  for (int entries : {1000, 10000, 100000}) {
    std::string store = makeStore(entries);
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
