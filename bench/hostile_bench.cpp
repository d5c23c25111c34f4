// Hostile search texts against the host on a generated 10,000-entry store: texts of 1 KB, 10 KB
// and 100 KB of each shape a page or a typist could send, as "match_domain", "search" and fuzzy
// "search". Prints the wall time, the peak memory and the start of the reply of each, so that
// growth beyond linear in the text shows as a jump from one size to the next. Then whole requests
// built to make the host hold more than it was sent, up to the largest a request may be.
//
//   make bench
//   build/release/bench/hostile_bench [host] [requests]    ("requests": only the whole requests)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_stores.h"
#include "host/frame.h"
#include "host/reply.h"

extern char** environ;

namespace {

struct Outcome {
  double ms = 0;
  long peak_kib = 0;
  int status = -1;
  std::string reply;
};

// Runs the host on the frame in input_path, reply into output_path.
Outcome RunHost(const std::string& host, const std::string& input_path,
                const std::string& output_path) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, input_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(host.c_str()), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, host.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Outcome o;
  o.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&fa);
  o.peak_kib = usage.ru_maxrss;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(output_path, std::ios::binary);
  o.reply.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return o;
}

// s as a JSON string, escaping what JSON requires.
std::string Json(const std::string& s) {
  std::string out;
  quenlow::host::AppendJsonString(out, s);
  return out;
}

// units repeated up to size bytes.
std::string Repeat(const std::string& unit, std::size_t size) {
  std::string s;
  while (s.size() + unit.size() <= size) s += unit;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string host = argc > 1 ? argv[1] : QUENLOW_BINARY;
  const bool texts = !(argc > 2 && std::string(argv[2]) == "requests");
  const std::string store = quenlow::bench::MakeStore(10000);
  const std::string input = "/tmp/quenlow-hostile-in", output = "/tmp/quenlow-hostile-out";
  const std::vector<std::pair<std::string, std::string>> shapes{
      {"dots", "a."},
      {"stars", "*"},
      {"**/", "**/"},
      {"slashes", "/"},
      {"..", "../"},
      {"?", "?"},
      {"[", "["},
      {"unicode", "\xC3\xA9\xE6\x97\xA5"},
      {"mix", "a.*/../?[\xC3\xA9.**/x"},
  };
  const std::vector<std::pair<std::string, std::string>> actions{
      {"match_domain", R"("action":"match_domain")"},
      {"search", R"("action":"search")"},
      {"fuzzy", R"("action":"search")"},
  };
  std::printf("%-8s %7s %-13s %10s %10s %6s  %s\n", "shape", "bytes", "action", "time (ms)",
              "peak (MB)", "exit", "reply");
  for (const auto& [shape, unit] : shapes) {
    if (!texts) break;
    for (std::size_t size : {1000, 10000, 100000}) {
      const std::string text = Repeat(unit, size);
      for (const auto& [action, field] : actions) {
        const std::string settings = std::string(R"("settings":{"use_fuzzy_search":)") +
                                     (action == "fuzzy" ? "true" : "false") +
                                     R"(,"customStores":[{"name":"b","path":")" + store + R"("}]})";
        const std::string request =
            "{" + field + R"(,"domain":)" + Json(text) + "," + settings + "}";
        std::ofstream(input, std::ios::binary) << quenlow::host::Frame(request);
        Outcome o = RunHost(host, input, output);
        std::string head = o.reply.size() > 4 ? o.reply.substr(4, 48) : o.reply;
        for (char& c : head) {
          if (c == '\n') c = ' ';
        }
        std::printf("%-8s %7zu %-13s %10.1f %10.1f %6d  %s%s\n", shape.c_str(), text.size(),
                    action.c_str(), o.ms, o.peak_kib / 1024.0, o.status, head.c_str(),
                    o.reply.size() > 52 ? "..." : "");
        std::fflush(stdout);
      }
    }
  }

  // Requests of up to 4 MiB, the most a host reads, each built to grow inside the host.
  std::printf("\n%-44s %9s %10s %10s %6s  %s\n", "request", "bytes", "time (ms)", "peak (MB)",
              "exit", "reply");
  constexpr std::size_t kMax = 4 * 1024 * 1024;
  const std::string big_value(100000, 'x');  // a variable as large as LS_COLORS often is
  ::setenv("QUENLOW_BENCH_BIG", big_value.c_str(), 1);
  // Each request is made, written and dropped before the host starts: a child's peak memory
  // counts what its parent held when it was started.
  const std::vector<std::pair<std::string, std::function<std::string()>>> requests{
      {"stores: {} x many",
       [&] { return "{\"settings\":{\"customStores\":[" + Repeat("{},", kMax - 40) + "{}]}}"; }},
      {"a key no reader knows",
       [&] {
         return "{\"" + Repeat("k", kMax - 80) + R"(":1,"action":"match_domain","domain":"x"})";
       }},
      {"a 4 MB domain",
       [&] {
         return R"({"action":"match_domain","domain":")" + Repeat("a", kMax - 200) +
                R"(","settings":{"customStores":[{"name":"b","path":")" + store + R"("}]}})";
       }},
      {"a store path of $BIG x many",
       [&] {
         return R"({"action":"search","settings":{"customStores":[{"name":"s","path":")" +
                Repeat("$QUENLOW_BENCH_BIG", kMax - 100) + R"("}]}})";
       }},
      {"escapes of three bytes each",
       [&] {
         return R"({"action":"x","domain":")" + Repeat("\\uffff", kMax - 200) +
                R"(","settings":{"customStores":[{"name":"b","path":")" + store + R"("}]}})";
       }},
      {"\"${\" x many in a store path",
       [&] {
         return R"({"action":"search","settings":{"customStores":[{"name":"s","path":")" +
                Repeat("${", kMax - 100) + R"("}]}})";
       }},
  };
  for (const auto& [name, make] : requests) {
    std::size_t size;
    {
      const std::string request = make();
      size = request.size();
      std::ofstream(input, std::ios::binary) << quenlow::host::Frame(request);
    }
    Outcome o = RunHost(host, input, output);
    std::string head = o.reply.size() > 4 ? o.reply.substr(4, 60) : o.reply;
    for (char& c : head) {
      if (c == '\n') c = ' ';
    }
    std::printf("%-44s %9zu %10.1f %10.1f %6d  %s%s\n", name.c_str(), size, o.ms,
                o.peak_kib / 1024.0, o.status, head.c_str(), o.reply.size() > 64 ? "..." : "");
    std::fflush(stdout);
  }
  std::remove(input.c_str());
  std::remove(output.c_str());
}
