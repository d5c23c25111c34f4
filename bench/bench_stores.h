// Generated password stores for the benchmarks.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quenlow::bench {

namespace fs = std::filesystem;

// Makes the store at root with make, unless it is complete already, in a child process: what
// making it takes in memory then never counts in the peak memory that the benchmark reads off
// the programs it starts (a child started by vfork, as posix_spawn does, inherits its parent's
// peak).
template <typename Make>
std::string MakeApart(const std::string& root, Make make) {
  if (fs::exists(root + "/.complete")) return root;
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    fs::remove_all(root);
    make();
    std::ofstream(root + "/.complete");
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(root + "/.complete")) {
    std::fprintf(stderr, "could not make the store %s\n", root.c_str());
    std::exit(1);
  }
  return root;
}

// A store nested like a real one: categories, site directories named after domains holding one
// to four accounts, some sites as single files at the top of a category, and a few directories
// linked into another place. Entry files are empty: the host reads only names while listing, and
// a million of them then take no disk blocks.
inline std::string MakeStore(int entries) {
  std::string root = "/tmp/quenlow-bench-stores-v3/" + std::to_string(entries);
  return MakeApart(root, [&] {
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
  });
}

// The other shapes a store takes, made once and kept like MakeStore's:
//   "nested": MakeStore's layout.
//   "sites":  the usual layout, one folder per site holding one to three accounts, most of them
//             side by side at the top and some in folders one to three levels down, with three
//             linked folders.
//   "flat":   every entry in one folder.
//   "chain":  folders each inside the last, at most 1,000 deep, the entries spread over them.
//   "links":  "sites" with a link to another site's folder beside every tenth site.
//   "deep":   folders "levelNNN" each inside the last, as deep as paths allow (about 440 levels),
//             with entries at every level: paths of up to 4 KB, where matching the whole path
//             costs the most.
//   "long":   "sites" whose folder and entry names are 150 and 100 bytes long.
inline std::string MakeShapedStore(const std::string& shape, int entries) {
  if (shape == "nested") return MakeStore(entries);
  std::string root = "/tmp/quenlow-bench-stores-v3/" + shape + "-" + std::to_string(entries);
  return MakeApart(root, [&] {
    fs::create_directories(root);
    std::ofstream(root + "/.gpg-id") << "KEY\n";
    std::mt19937 rng(entries);
    auto touch = [](const std::string& path) { std::ofstream{path}; };
    if (shape == "flat") {
      for (int i = 0; i < entries; ++i) touch(root + "/site" + std::to_string(i) + ".example.gpg");
      fs::create_directories(root + "/example.com");
      touch(root + "/example.com/alice.gpg");
    } else if (shape == "chain") {
      const int depth = std::max(1, std::min(1000, entries / 100));
      std::string dir = root;
      for (int level = 0, made = 0; level < depth; ++level) {
        dir += "/d";
        fs::create_directory(dir);
        const int here = (entries - made) / (depth - level);
        for (int i = 0; i < here; ++i, ++made) touch(dir + "/site" + std::to_string(made) + ".gpg");
      }
      fs::create_directories(root + "/example.com");
      touch(root + "/example.com/alice.gpg");
    } else if (shape == "deep") {
      // The deepest entry's path stays within PATH_MAX (4,096 bytes).
      const int depth = static_cast<int>((4000 - root.size()) / 9);
      std::string dir = root;
      for (int level = 0, made = 0; level < depth; ++level) {
        std::string name = std::to_string(level);
        dir += "/level" + std::string(3 - std::min<std::size_t>(3, name.size()), '0') + name;
        fs::create_directory(dir);
        const int here = (entries - made) / (depth - level);
        for (int i = 0; i < here; ++i, ++made) touch(dir + "/s" + std::to_string(made) + ".gpg");
      }
      fs::create_directories(root + "/example.com");
      touch(root + "/example.com/alice.gpg");
    } else if (shape == "long") {
      for (int made = 0, site = 0; made < entries; ++site) {
        std::string name = "site" + std::to_string(site) + "-";
        name.resize(150 - 8, 'x');
        const std::string dir = root + "/" + name + ".example";
        fs::create_directory(dir);
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && made < entries; --n, ++made) {
          std::string user = "user" + std::to_string(n) + "-";
          user.resize(100 - 4, 'y');
          touch(dir + "/" + user + ".gpg");
        }
      }
      fs::create_directories(root + "/example.com");
      touch(root + "/example.com/alice.gpg");
    } else {  // "sites" and "links"
      const char* users[] = {"alice", "bob", "carol"};
      const char* groups[] = {"work", "family", "old"};
      std::vector<std::string> sites;
      for (int made = 0, site = 0; made < entries; ++site) {
        std::string dir = root;
        if (rng() % 8 == 0) {  // one to three levels down
          for (int level = 0, levels = 1 + static_cast<int>(rng() % 3); level < levels; ++level) {
            dir += std::string("/") + groups[rng() % 3];
          }
        }
        dir += "/site" + std::to_string(site) + ".example";
        fs::create_directories(dir);
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && made < entries; --n, ++made) {
          touch(dir + "/" + users[n - 1] + ".gpg");
        }
        if (shape == "links" && site % 10 == 9) {
          fs::create_directory_symlink(sites[rng() % sites.size()], dir + ".alias");
        }
        sites.push_back(dir);
      }
      fs::create_directories(root + "/example.com");
      touch(root + "/example.com/alice.gpg");
      fs::create_directories(root + "/shared");
      for (int i = 0; i < 3; ++i) {
        fs::create_directory_symlink(sites[rng() % sites.size()],
                                     root + "/shared/link" + std::to_string(i));
      }
    }
  });
}

}  // namespace quenlow::bench
