// A whole "get" as a process, against a real GnuPG with a running agent, beside the least any
// host must do for it: `gpg --version` to find GnuPG, then `gpg --decrypt` of the same entry;
// beside `gpg --decrypt` alone, and beside the start of a program that does nothing (`true`),
// which a host started by the browser pays before it can start GnuPG. Runs are interleaved, so
// that drift in the machine's load falls on all alike.
//
//   make bench
//   build/release/bench/get_bench [runs] [host]
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/bench_process.h"

using namespace quenlow::bench;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 100;
  std::string host = argc > 2 ? argv[2] : QUENLOW_BINARY;

  char tmpl[] = "/tmp/quenlow-bench-gpg-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string home = dir + "/gnupg", store = dir + "/store";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(store + "/example.com");
  ::chmod(home.c_str(), 0700);
  ::setenv("GNUPGHOME", home.c_str(), 1);
  ::setenv("PASSWORD_STORE_DIR", store.c_str(), 1);

  std::printf("%-10s %12s %14s %14s %14s %8s %12s %12s\n", "key", "get (ms)", "--version (ms)",
              "--decrypt (ms)", "pair (ms)", "to pair", "to decrypt", "true (ms)");
  for (std::string algo : {"ed25519", "rsa3072"}) {
    std::string uid = "Bench " + algo + " <" + algo + "@quenlow.invalid>";
    RunOnce({"gpg", "--batch", "--passphrase", "", "--quick-gen-key", uid,
             algo == "ed25519" ? "future-default" : "default", "default", "never"},
            "");
    std::string entry = store + "/example.com/" + algo + ".gpg";
    RunOnce({"gpg", "--batch", "--yes", "--trust-model", "always", "-r", algo + "@quenlow.invalid",
             "-o", entry, "-e"},
            "correct horse battery staple\nuser: alice\nurl: https://example.com\n"
            "totp: GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n");
    std::stringstream encrypted;
    encrypted << std::ifstream(entry, std::ios::binary).rdbuf();

    const Command get{
        "get", {host}, Frame(R"({"action":"get","entry":"default:example.com/)" + algo + R"("})")};
    const Command version{"version", {"gpg", "--version"}, ""};
    const Command decrypt{
        "decrypt", {"gpg", "--decrypt", "--yes", "--quiet", "--batch", "-"}, encrypted.str()};
    const Command nothing{"true", {"true"}, ""};
    auto m = Interleaved({get, version, decrypt, nothing}, runs);
    std::printf("%-10s %12.2f %14.2f %14.2f %14.2f %7.2fx %11.2fx %12.2f\n", algo.c_str(),
                m[0] / 1000, m[1] / 1000, m[2] / 1000, (m[1] + m[2]) / 1000, m[0] / (m[1] + m[2]),
                m[0] / m[2], m[3] / 1000);
  }
  RunOnce({"gpgconf", "--kill", "gpg-agent"}, "");
  std::filesystem::remove_all(dir);
  return 0;
}
