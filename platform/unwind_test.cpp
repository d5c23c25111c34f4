/*
 * Checks FindObject on addresses inside loaded objects and outside them. Where the C library
 * exports its own lookup, the test also requires both to give the same unwind table address, so
 * the walk over program headers is held to the loader's answer.
 */
#include "platform/unwind.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quenlow::platform {
namespace {

#if defined(DLFO_STRUCT_HAS_EH_DBASE) && !DLFO_STRUCT_HAS_EH_DBASE
void SomeCode() {}

TEST(FindObject, FindsTheTablesTheLoaderFinds) {
  // glibc's own lookup, where it has one (2.35 and later): the program's is hidden from dlsym.
  using Lookup = int (*)(void*, dl_find_object*);
  const auto glibcs = reinterpret_cast<Lookup>(::dlsym(RTLD_DEFAULT, "_dl_find_object"));
  int local = 0;
  const struct {
    const char* what;
    void* address;
    bool found;
  } cases[] = {
      {"this program's code", reinterpret_cast<void*>(&SomeCode), true},
      {"the C library's code", reinterpret_cast<void*>(&std::fputs), true},
      {"a stack's variable", &local, false},
      {"nothing", nullptr, false},
  };
  for (const auto& c : cases) {
    dl_find_object mine{}, theirs{};
    ASSERT_EQ(FindObject(c.address, &mine), c.found ? 0 : -1) << c.what;
    // A failed lookup leaves mine zeroed, so there are no bounds or tables to check.
    if (!c.found) continue;
    EXPECT_NE(mine.dlfo_eh_frame, nullptr) << c.what;
    EXPECT_LE(mine.dlfo_map_start, c.address) << c.what;
    // The end bound is exclusive, hence strictly greater, while the start may equal the address.
    EXPECT_GT(mine.dlfo_map_end, c.address) << c.what;
    if (glibcs == nullptr) continue;
    ASSERT_EQ(glibcs(c.address, &theirs), 0) << c.what;
    EXPECT_EQ(mine.dlfo_eh_frame, theirs.dlfo_eh_frame) << c.what;
  }
}
#endif

}  // namespace
}  // namespace quenlow::platform
