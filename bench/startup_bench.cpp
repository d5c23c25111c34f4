// Start-up cost. Browsers start a new host for every message, so every request pays for starting
// the program. This times the host answering one request and exiting, beside /bin/true, with the
// runs interleaved so that drift in the machine's load falls on both alike.
//
//   make bench
//   build/release/bench/startup_bench [runs] [host]    (default: 2000 runs of the build's host)
#include <stdlib.h>
#include <unistd.h>

#include "bench/bench_process.h"

using namespace quenlow::bench;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;

  char tmpl[] = "/tmp/quenlow-bench-XXXXXX";
  std::string store = ::mkdtemp(tmpl);
  const Command bin_true{"/bin/true", {"/bin/true"}, ""};
  const Command cases[] = {
      {"host -v", {host, "-v"}, ""},
      // One request through the whole host: the frame read and decoded, the store of its
      // settings resolved and searched (it is empty), the reply written.
      {"host, one match_domain request",
       {host},
       Frame(R"({"action":"match_domain","domain":"example.com",)"
             R"("settings":{"customStores":[{"name":"b","path":")" +
             store + R"("}]}})")},
  };

  std::printf("%-34s %12s %12s %8s\n", "", "median (us)", "true (us)", "ratio");
  for (const Command& c : cases) {
    auto m = Interleaved({bin_true, c}, runs);
    std::printf("%-34s %12.0f %12.0f %7.2fx\n", c.name.c_str(), m[1], m[0], m[1] / m[0]);
  }
  ::rmdir(store.c_str());
  return 0;
}
