#include <link.h>

#include <cstdint>

#include "platform/unwind.h"

namespace quenlow::platform {

#if defined(DLFO_STRUCT_HAS_EH_DBASE) && !DLFO_STRUCT_HAS_EH_DBASE
namespace {

struct Search {
  ElfW(Addr) address;
  dl_find_object* result;
  bool found = false;
};

// Fills the search's result and stops (1) at the object one of whose loaded segments holds the
// address.
int Look(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<Search*>(data);
  bool holds = false;
  ElfW(Addr) start = UINTPTR_MAX, end = 0;
  const ElfW(Phdr)* frames = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_GNU_EH_FRAME) frames = &segment;
    if (segment.p_type != PT_LOAD) continue;
    const ElfW(Addr) from = info->dlpi_addr + segment.p_vaddr;
    const ElfW(Addr) to = from + segment.p_memsz;
    holds = holds || (search.address >= from && search.address < to);
    start = from < start ? from : start;
    end = to > end ? to : end;
  }
  if (!holds) return 0;
  *search.result = dl_find_object{};
  search.result->dlfo_map_start = reinterpret_cast<void*>(start);
  search.result->dlfo_map_end = reinterpret_cast<void*>(end);
  search.result->dlfo_eh_frame =
      frames != nullptr ? reinterpret_cast<void*>(info->dlpi_addr + frames->p_vaddr) : nullptr;
  search.found = true;
  return 1;
}

}  // namespace

int FindObject(void* address, dl_find_object* result) {
  Search search{reinterpret_cast<ElfW(Addr)>(address), result};
  ::dl_iterate_phdr(Look, &search);
  return search.found ? 0 : -1;
}
#endif

}  // namespace quenlow::platform

#if defined(DLFO_STRUCT_HAS_EH_DBASE) && !DLFO_STRUCT_HAS_EH_DBASE
// The name the unwinder calls: resolved within the program when it is linked, never exported, so
// that no library loaded later finds it in place of glibc's.
extern "C" __attribute__((visibility("hidden"))) int _dl_find_object(
    void* address, dl_find_object* result) noexcept {
  return quenlow::platform::FindObject(address, result);
}
#endif
