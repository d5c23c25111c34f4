// What installing the system-call filter costs. The host installs it in every run, once the
// first request has been read, so every request but "-v" pays it; this installs it in fresh
// processes, one per run, and gives the median time of the installing call.
//
//   build/release/bench/filter_bench [runs]    (default: 500; Linux only)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/protect.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 500;
  std::vector<double> us;
  for (int i = 0; i < runs; ++i) {
    int out[2];
    if (::pipe(out) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const auto start = std::chrono::steady_clock::now();
      const bool installed = quenlow::platform::FilterSystemCalls();
      const double took =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
      const double said = installed ? took : -1;
      (void)!::write(out[1], &said, sizeof said);
      ::_exit(0);
    }
    ::close(out[1]);
    double took = -1;
    (void)!::read(out[0], &took, sizeof took);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    if (took < 0) {
      std::printf("the filter could not be installed here\n");
      return 1;
    }
    us.push_back(took);
  }
  std::sort(us.begin(), us.end());
  std::printf("installing the filter: median %.1f us, fastest %.1f us, 90%% within %.1f us\n",
              us[us.size() / 2], us.front(), us[us.size() * 9 / 10]);
  return 0;
}
