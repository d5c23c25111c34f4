// How soon the host ends once its browser has gone: the reader of its standard output closes
// before the request, or some milliseconds into the walk of a "match_domain" on a generated
// store. Prints the time from the reader's going to the host's end, and how it ended.
//
//   build/release/bench/hangup_bench [runs] [host] [entries]   (default: 5, the build's, 1000000)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stores.h"
#include "host/frame.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the host on request with its output's reader closed after delay (or before the request
// when delay is negative); gives the milliseconds from then to the host's end, and its signal.
std::pair<double, int> Run(const std::string& host, const std::string& request, int delay_ms) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<char*> argv{const_cast<char*>(host.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, host.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (delay_ms < 0) ::close(out[0]);
  const std::string frame = quenlow::host::Frame(request);
  (void)!::write(in[1], frame.data(), frame.size());
  if (delay_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::close(out[0]);
  }
  const auto gone = Clock::now();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - gone).count();
  ::close(in[1]);
  return {ms, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;
  const int entries = argc > 3 ? std::atoi(argv[3]) : 1000000;
  ::signal(SIGPIPE, SIG_IGN);  // the request's write may find the host gone
  const std::string store = quenlow::bench::MakeStore(entries);
  const std::string request = R"({"action":"match_domain","domain":"example.com",)"
                              R"("settings":{"customStores":[{"name":"s","path":")" +
                              store + R"("}]}})";
  std::printf("%-36s %12s %8s\n", "the browser goes", "median (ms)", "signal");
  for (int delay : {-1, 20, 200}) {
    std::vector<double> ms;
    int signal = 0;
    for (int i = 0; i < runs; ++i) {
      auto [took, sig] = Run(host, request, delay);
      ms.push_back(took);
      signal = sig;
    }
    std::sort(ms.begin(), ms.end());
    const std::string when =
        delay < 0 ? "before the request" : std::to_string(delay) + " ms into the walk";
    std::printf("%-36s %12.1f %8d\n", when.c_str(), ms[ms.size() / 2], signal);
  }
  return 0;
}
