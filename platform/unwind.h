// Where the unwinder finds the tables that take an exception through the frames of a function:
// the lookup that GCC's unwinder asks of glibc, made from the loaded objects' program headers.
#pragma once

#include <dlfcn.h>

namespace quenlow::platform {

#if defined(DLFO_STRUCT_HAS_EH_DBASE) && !DLFO_STRUCT_HAS_EH_DBASE
/// What glibc's _dl_find_object (2.35 and later) answers, on every glibc: 0, with the bounds of
/// the loaded object that holds address and where its unwind tables (PT_GNU_EH_FRAME) lie (null
/// for an object without them), or -1 where no object holds the address. The link map is not
/// given (null): the unwinder does not ask for it.
///
/// The program links GCC's unwinder in (libgcc_eh) rather than loading libgcc_s, whose loading
/// and CPU probe cost every start a tenth of a millisecond. That unwinder, built on glibc 2.35 or
/// later, calls _dl_find_object, which older systems lack: the program gives it this lookup under
/// that name instead (unwind_glibc.cpp, linked into the program, not exported), so that it runs on
/// glibc 2.34 (tests/check_glibc.sh).
int FindObject(void* address, dl_find_object* result);
#endif

}  // namespace quenlow::platform
