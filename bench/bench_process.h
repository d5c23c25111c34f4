// Starting a program for a benchmark and timing it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "host/frame.h"

extern char** environ;

namespace quenlow::bench {

/// The last run's peak resident memory in KiB (what `/usr/bin/time -f %M` shows): of the process
/// and of the children it waited for.
inline long last_peak_kib = 0;

/// Starts args[0] (looked up on PATH) with input on standard input (or the file stdin_path) and
/// the output thrown away, waits for it, and returns the wall time in microseconds.
inline double RunOnce(std::vector<std::string> args, const std::string& input,
                      const std::string& stdin_path = "") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) std::exit(1);
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    std::exit(1);
  ::close(in[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdin_path.empty()) {
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  last_peak_kib = usage.ru_maxrss;
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

using quenlow::host::Frame;

/// A list request framed: action ("search" or "match_domain") for text on the one store at path
/// store (named "b"), fuzzy or not.
inline std::string ListRequest(const std::string& action, const std::string& text, bool fuzzy,
                               const std::string& store) {
  return Frame(R"({"action":")" + action + R"(","domain":")" + text +
               R"(","settings":{"use_fuzzy_search":)" + (fuzzy ? "true" : "false") +
               R"(,"customStores":[{"name":"b","path":")" + store + R"("}]}})");
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// A command to time: its arguments and what it reads on standard input.
struct Command {
  std::string name;
  std::vector<std::string> args;
  std::string input;
  std::string stdin_path = "";  // read from this file instead, when set
};

/// Runs the commands in turn, `runs` rounds (after `warm` rounds to warm the caches), so that any
/// drift in the machine's load falls on all of them alike. Returns each one's median; peaks, when
/// given, gets each one's highest peak memory in KiB.
inline std::vector<double> Interleaved(const std::vector<Command>& commands, int runs,
                                       std::vector<long>* peaks = nullptr, int warm = 3) {
  std::vector<std::vector<double>> times(commands.size());
  if (peaks != nullptr) peaks->assign(commands.size(), 0);
  // Each round runs them in an order of its own: a short run right after a large peer (fdfind
  // and fzf take 80 MiB and more) is about half a millisecond slower, and no command is to be
  // the one that always comes after it.
  std::vector<std::size_t> order(commands.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937 shuffle(1);
  for (int round = -warm; round < runs; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const std::size_t i : order) {
      double t = RunOnce(commands[i].args, commands[i].input, commands[i].stdin_path);
      if (round < 0) continue;
      times[i].push_back(t);
      if (peaks != nullptr) (*peaks)[i] = std::max((*peaks)[i], last_peak_kib);
    }
  }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(Median(t));
  return medians;
}

}  // namespace quenlow::bench
