// A stand-in for GnuPG in the Windows tests: "--version" succeeds; decrypting copies the entry
// file it is given on standard input to standard output, so the test sees which file was opened,
// and says on its status lines (standard error, as "--status-fd 2" asks) that it decrypted.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) return 0;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;)
    std::fwrite(buf, 1, n, stdout);
  std::fputs("\nuser: \n", stdout);
  std::fputs("[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] END_DECRYPTION\n", stderr);
  return 0;
}
