/*
 * Checks, through a pipe in place of standard error, that text printed to C's stderr vanishes
 * while WriteStandardError still gets through.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quenlow::platform {
namespace {

TEST(SilenceLibraryOutput, OnlyTheHostsOwnLinesReachStandardError) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  // A child process does the silencing, so the test runner keeps its own stderr.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    SilenceLibraryOutput();
    std::fprintf(stderr, "re2/simplify.cc:225: CoalesceWalker::ShortVisit called\n");
    std::fflush(stderr);
    WriteStandardError("the host's own line\n");
    ::_exit(0);
  }
  ::close(err[1]);
  std::string said;
  char buf[256];
  // Ends once no process holds the pipe's writing end.
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(err[0]);
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(said, "the host's own line\n");
}

}  // namespace
}  // namespace quenlow::platform
