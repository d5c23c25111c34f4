// Generated password stores for the benchmarks.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quenlow::bench {

namespace fs = std::filesystem;

// A store nested like a real one: categories, site directories named after domains holding one
// to four accounts, some sites as single files at the top of a category, and a few directories
// linked into another place. Entry files are empty: the host reads only names while listing, and
// a million of them then take no disk blocks.
inline std::string MakeStore(int entries) {
  std::string root = "/tmp/quenlow-bench-stores-v3/" + std::to_string(entries);
  if (fs::exists(root + "/.complete")) return root;
  fs::remove_all(root);
  std::mt19937 rng(entries);
  const char* categories[] = {"web", "email", "work", "bank", "shop", "social", "dev", "games"};
  const char* tlds[] = {"com", "org", "net", "de", "co.uk", "io"};
  const char* users[] = {"alice", "bob", "carol", "dave", "erin", "frank"};
  const char* names[] = {"amazon",  "github", "google", "mail",    "bank",  "paypal", "netflix",
                         "spotify", "reddit", "forum",  "example", "login", "shop",   "cloud"};
  int made = 0, site = 0;
  while (made < entries) {
    std::string cat = categories[rng() % 8];
    std::string domain =
        std::string(names[rng() % 14]) + std::to_string(site++) + "." + tlds[rng() % 6];
    if (rng() % 4 == 0) {
      fs::create_directories(root + "/" + cat);
      std::ofstream(root + "/" + cat + "/" + domain + ".gpg");
      ++made;
      continue;
    }
    std::string dir = root + "/" + cat + "/" + domain;
    fs::create_directories(dir);
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0 && made < entries; --n, ++made) {
      std::ofstream(dir + "/" + users[(n + site) % 6] + ".gpg");
    }
  }
  fs::create_directories(root + "/shop/example.com");
  std::ofstream(root + "/shop/example.com/alice.gpg");
  std::ofstream(root + "/.gpg-id") << "KEY\n";
  fs::create_directories(root + "/shared");
  fs::create_directory_symlink(root + "/shop/example.com", root + "/shared/example");
  fs::create_directory_symlink("../email", root + "/shared/mail");
  std::ofstream(root + "/.complete");
  return root;
}

}  // namespace quenlow::bench
