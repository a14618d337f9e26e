// The dynamic loader reads each library's relocation table once, when it maps
// the library, and never again. The GL driver's compiler library alone has a
// table of some 9 MB, which would otherwise stay resident for the whole run.
// The table lies in a read-only segment mapped from the file, so giving its
// pages back loses nothing: were they ever read again, they would come back
// from the file as they were.

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/gl/gl_internal.h"

namespace platform::gl {

namespace {

// Below this a table is not worth the system call.
constexpr std::uintptr_t kSmallestTable = 256 * 1024;

// Whether [begin, end) lies inside one loaded segment that is never written.
bool inReadOnlySegment(const dl_phdr_info* info, std::uintptr_t begin, std::uintptr_t end) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t from = info->dlpi_addr + ph.p_vaddr, to = from + ph.p_filesz;
    if (begin >= from && end <= to) return !(ph.p_flags & PF_W);
  }
  return false;
}

// A relocated library's dynamic entries may already hold run-time addresses
// (the loader adjusts them where the section is writable) or still the
// library's own offsets.
std::uintptr_t runTimeAddress(const dl_phdr_info* info, ElfW(Addr) value) {
  return value >= info->dlpi_addr ? value : info->dlpi_addr + value;
}

int releaseTable(dl_phdr_info* info, std::size_t, void* pageSize) {
  const auto page = *static_cast<const std::uintptr_t*>(pageSize);
  const ElfW(Dyn)* dynamic = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  }
  if (!dynamic) return 0;
  ElfW(Addr) table = 0, firstTable = 0;
  ElfW(Xword) size = 0;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_RELA:
        table = d->d_un.d_ptr;
        break;
      case DT_RELASZ:
        size = d->d_un.d_val;
        break;
      case DT_SYMTAB:
      case DT_STRTAB:
      case DT_GNU_HASH:
      case DT_HASH:
      case DT_VERSYM:
        // The symbol tables lie before the relocations: read while relocating,
        // afterwards only by the odd late look-up, which reads them back.
        if (!firstTable || d->d_un.d_ptr < firstTable) firstTable = d->d_un.d_ptr;
        break;
      case DT_TEXTREL:
        return 0;  // its read-only pages were written: nothing to give back there
      case DT_FLAGS:
        if (d->d_un.d_val & DF_TEXTREL) return 0;
        break;
      default:
        break;
    }
  }
  if (!table || size < kSmallestTable) return 0;
  std::uintptr_t begin = runTimeAddress(info, table);
  const std::uintptr_t end = begin + size;
  if (firstTable) {
    const std::uintptr_t tables = runTimeAddress(info, firstTable);
    if (tables < begin && inReadOnlySegment(info, tables, end)) begin = tables;
  }
  if (!inReadOnlySegment(info, begin, end)) return 0;
  // Whole pages only: the ends share theirs with other sections.
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  return 0;
}

}  // namespace

void releaseRelocationTables() {
  const long size = sysconf(_SC_PAGESIZE);
  if (size <= 0 || (size & (size - 1)) != 0) return;
  std::uintptr_t page = static_cast<std::uintptr_t>(size);
  dl_iterate_phdr(releaseTable, &page);
}

}  // namespace platform::gl
