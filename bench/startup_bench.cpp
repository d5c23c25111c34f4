// Start-up cost: browsers start a new host for every message, so each request pays for starting
// the program. Times the host answering one request and exiting, beside starting /bin/true.
//
//   build/release/bench/startup_bench --benchmark_repetitions=10
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts program with input on standard input, output thrown away, and waits for it.
void runOnce(benchmark::State& state, const char* program, const std::string& input) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) state.SkipWithError("pipe");
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    state.SkipWithError("write");
  }
  ::close(in[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program, &fa, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  int status;
  ::waitpid(pid, &status, 0);
}

std::string frame(const std::string& payload) {
  auto n = static_cast<unsigned>(payload.size());
  return std::string{static_cast<char>(n & 255), static_cast<char>(n >> 8 & 255),
                     static_cast<char>(n >> 16 & 255), static_cast<char>(n >> 24 & 255)} +
         payload;
}

void BM_BinTrue(benchmark::State& state) {
  for (auto _ : state) runOnce(state, "/bin/true", "");
}
BENCHMARK(BM_BinTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One request that goes through the whole spine: reading the frame, decoding the request,
// building the default store (the home directory from the user database, every link along its
// path resolved) and the reply.
void BM_HostOneRequest(benchmark::State& state) {
  const std::string input = frame(R"({"action":"echo","settings":{"use_fuzzy_search":false}})");
  for (auto _ : state) runOnce(state, QUENLOW_BINARY, input);
}
BENCHMARK(BM_HostOneRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
