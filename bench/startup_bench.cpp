// Start-up cost. Browsers start a new host for every message, so every request pays for starting
// the program. This times the host answering one request and exiting, beside /bin/true, with the
// runs interleaved (true, host, true, host, ...) so that drift in the machine's load falls on
// both alike, and reports the medians and their ratio.
//
//   make bench
//   build/release/bench/startup_bench [runs] [host]    (default: 2000 runs of the build's host)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts argv[0] with input on standard input and the output thrown away, waits for it, and
// returns the wall time in microseconds.
double runOnce(std::vector<std::string> args, const std::string& input) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) std::exit(1);
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::exit(1);
  ::close(in[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status;
  ::waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

std::string frame(const std::string& payload) {
  auto n = static_cast<unsigned>(payload.size());
  return std::string{static_cast<char>(n & 255), static_cast<char>(n >> 8 & 255),
                     static_cast<char>(n >> 16 & 255), static_cast<char>(n >> 24 & 255)} +
         payload;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;

  char tmpl[] = "/tmp/quenlow-bench-XXXXXX";
  std::string store = ::mkdtemp(tmpl);
  const Case cases[] = {
      {"host -v", {host, "-v"}, ""},
      // One request through the whole host: the frame read and decoded, the store of its
      // settings resolved, the action dispatched, the reply written.
      {"host, one match_domain request",
       {host},
       frame(R"({"action":"match_domain","domain":"example.com",)"
             R"("settings":{"customStores":[{"name":"b","path":")" +
             store + R"("}]}})")},
  };

  std::printf("%-34s %12s %12s %8s\n", "", "median (us)", "true (us)", "ratio");
  for (const Case& c : cases) {
    std::vector<double> base, timed;
    for (int i = 0; i < 20; ++i) runOnce(c.args, c.input);  // warm the caches
    for (int i = 0; i < runs; ++i) {
      base.push_back(runOnce({"/bin/true"}, ""));
      timed.push_back(runOnce(c.args, c.input));
    }
    double m = median(timed), t = median(base);
    std::printf("%-34s %12.0f %12.0f %7.2fx\n", c.name, m, t, m / t);
  }
  ::rmdir(store.c_str());
  return 0;
}
