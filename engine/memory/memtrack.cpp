// The debugging memory manager. All state is plain data, zero- or
// constant-initialised, because the global new runs before any constructor.
// One recursive lock guards it: the GL driver, the sound library and worker
// threads allocate at the same time as the main thread. The pending owner is
// per thread, so an owner noted on one thread never labels another's block.

#include "engine/memory/memtrack.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

constexpr std::size_t kHashBits = 12;
constexpr std::size_t kHashSize = 1u << kHashBits;  // 4096 buckets
constexpr std::size_t kGuardBytes = 16;
constexpr std::uint32_t prefixPattern = 0xBAADF00D;
constexpr std::uint32_t postfixPattern = 0xDEADC0DE;
constexpr std::uint32_t unusedPattern = 0xFEEDFACE;
constexpr std::uint32_t releasedPattern = 0xDEADBEEF;
constexpr unsigned int kReservoirGrow = 256;

// Fixed for the whole run.
constexpr bool alwaysValidateAll = false;
constexpr bool alwaysLogAll = false;
constexpr bool alwaysWipeAll = true;
constexpr bool randomWipe = false;

pthread_mutex_t gLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct Lock {
  Lock() { pthread_mutex_lock(&gLock); }
  ~Lock() { pthread_mutex_unlock(&gLock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

sAllocUnit* hashTable[kHashSize];
sAllocUnit* reservoir;
sAllocUnit** reservoirBuffer;
unsigned int reservoirBufferSize;
unsigned int currentAllocationCount;
unsigned int breakOnAllocationCount;
m_stats stats;
bool headerWritten;
bool exitReportRan;

thread_local const char* pendingFile = "??";
thread_local int pendingLine = 0;
thread_local const char* pendingFunc = "??";

[[noreturn]] void fail(const char* condition, const char* function, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "memtrack.cpp:%d: %s: Assertion `%s' failed.\n", line, function, condition);
  std::fflush(stderr);
  std::abort();
}

// Always checked, whatever the build type.
#define m_assert(condition, function) \
  do {                                \
    if (!(condition)) fail(#condition, function, __LINE__); \
  } while (0)

void writeLine(const char* text) {
  std::fputs(text, stdout);
  std::fputs("\r\n", stdout);
}

void writeHeader() {
  static const char* const lines[] = {
      "--------------------------------------------------------------------------------",
      "",
      "--------------------------------------------------------------------------------",
      "",
      "This file contains a log of all memory operations performed during the last run.",
      "",
      "Interrogate this file to track errors or to help track down memory-related",
      "issues. You can do this by tracing the allocations performed by a specific owner",
      "or by tracking a specific address through a series of allocations and",
      "reallocations.",
      "",
      "There is a lot of useful information here which, when used creatively, can be",
      "extremely helpful.",
      "",
      "Note that the following guides are used throughout this file:",
      "",
      "   [!] - Error",
      "   [+] - Allocation",
      "   [~] - Reallocation",
      "   [-] - Deallocation",
      "   [I] - Generic information",
      "   [F] - Failure induced for the purpose of stress-testing your application",
      "   [D] - Information used for debugging this memory manager",
      "",
      "...so, to find all errors in the file, search for \"[!]\"",
      "",
      "--------------------------------------------------------------------------------",
  };
  for (const char* l : lines) writeLine(l);
}

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
  Lock lock;
  if (!headerWritten) {
    headerWritten = true;
    writeHeader();
  }
  char buffer[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  writeLine(buffer);
  std::fflush(stdout);
}

const char* sourceFileStripper(const char* file) {
  if (!file) return "??";
  const char* slash = std::strrchr(file, '/');
  const char* back = std::strrchr(file, '\\');
  const char* cut = slash > back ? slash : back;
  return cut ? cut + 1 : file;
}

void copyName(char* into, const char* from) {
  std::snprintf(into, 40, "%s", from && *from ? from : "??");
}

const char* ownerString(const char* file, int line, const char* func, char* out, std::size_t outSize) {
  std::snprintf(out, outSize, "%s(%05d)::%s", sourceFileStripper(file), line, func ? func : "??");
  return out;
}

void resetPending() {
  pendingFile = "??";
  pendingLine = 0;
  pendingFunc = "??";
}

std::size_t hashOf(const void* reportedAddress) {
  return (reinterpret_cast<std::uintptr_t>(reportedAddress) >> 4) & (kHashSize - 1);
}

std::uint32_t readWord(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void writeWord(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

std::uint32_t wipePattern(std::uint32_t fixed) {
  return randomWipe ? static_cast<std::uint32_t>(std::rand()) & 0xFFFFFFFF : fixed;
}

void wipeWithPattern(sAllocUnit* au, std::uint32_t pattern) {
  unsigned char* p = static_cast<unsigned char*>(au->reportedAddress);
  if (alwaysWipeAll) {
    const std::size_t words = au->reportedSize / 4;
    for (std::size_t i = 0; i < words; ++i) writeWord(p + i * 4, pattern);
    // The remaining bytes take the pattern's low-order bytes in order.
    for (std::size_t j = 0; j < au->reportedSize % 4; ++j) {
      p[words * 4 + j] = static_cast<unsigned char>(pattern >> (8 * j));
    }
  }
  unsigned char* pre = static_cast<unsigned char*>(au->actualAddress);
  unsigned char* post = p + au->reportedSize;
  for (std::size_t i = 0; i < kGuardBytes / 4; ++i) {
    writeWord(pre + i * 4, prefixPattern);
    writeWord(post + i * 4, postfixPattern);
  }
}

void dumpAllocUnit(const sAllocUnit* au, const char* prefix) {
  char reported[64], actual[64];
  m_sizeText(au->reportedSize, reported, sizeof reported);
  m_sizeText(au->actualSize, actual, sizeof actual);
  log("[I] %sAddress (reported): %p", prefix, au->reportedAddress);
  log("[I] %sAddress (actual)  : %p", prefix, au->actualAddress);
  log("[I] %sSize (reported)   : 0x%08zX (%s)", prefix, au->reportedSize, reported);
  log("[I] %sSize (actual)     : 0x%08zX (%s)", prefix, au->actualSize, actual);
  log("[I] %sOwner             : %s(%d)::%s", prefix, au->sourceFile, au->sourceLine, au->sourceFunc);
  log("[I] %sAllocation type   : %s", prefix, m_allocationTypeName(au->allocationType));
  log("[I] %sAllocation number : %d", prefix, au->allocationNumber);
}

std::size_t calcUnused(const sAllocUnit* au) {
  const unsigned char* p = static_cast<const unsigned char*>(au->reportedAddress);
  std::size_t unused = 0;
  for (std::size_t i = 0; i + 4 <= au->reportedSize; i += 4) {
    if (readWord(p + i) == unusedPattern) unused += 4;
  }
  return unused;
}

void leakReport() {
  exitReportRan = true;
  m_dumpLeakReport();
}

__attribute__((constructor(101))) void memtrackStart() {
  // The header before main, and the leak report after everything else at exit.
  Lock lock;
  if (!headerWritten) {
    headerWritten = true;
    writeHeader();
    std::fflush(stdout);
  }
  std::atexit(leakReport);
}

}  // namespace

void m_noteOwner(const char* file, int line, const char* function) {
  if (alwaysLogAll && pendingLine != 0) {
    char owner[256];
    log("[I] NOTE! Possible destructor chain: previous owner is %s",
        ownerString(pendingFile, pendingLine, pendingFunc, owner, sizeof owner));
  }
  pendingFile = file ? file : "??";
  pendingLine = line;
  pendingFunc = function ? function : "??";
}

void* m_allocator(const char* file, int line, const char* function, unsigned int allocationType,
                  std::size_t reportedSize) {
  Lock lock;
  ++currentAllocationCount;
  char owner[256];
  if (alwaysLogAll) {
    log("[+] %05d %8s of size 0x%08zX(%08zu) by %s", currentAllocationCount, m_allocationTypeName(allocationType),
        reportedSize, reportedSize, ownerString(file, line, function, owner, sizeof owner));
  }
  m_assert(currentAllocationCount != breakOnAllocationCount, "m_allocator");
  m_assert(allocationType != m_alloc_unknown, "m_allocator");

  if (!reservoir) {
    reservoir = static_cast<sAllocUnit*>(std::malloc(sizeof(sAllocUnit) * kReservoirGrow));
    m_assert(reservoir != nullptr, "m_allocator");
    std::memset(reservoir, 0, sizeof(sAllocUnit) * kReservoirGrow);
    for (unsigned int i = 0; i < kReservoirGrow - 1; ++i) reservoir[i].next = &reservoir[i + 1];
    auto** temp = static_cast<sAllocUnit**>(std::realloc(reservoirBuffer, (reservoirBufferSize + 1) * sizeof(sAllocUnit*)));
    m_assert(temp, "m_allocator");
    reservoirBuffer = temp;
    reservoirBuffer[reservoirBufferSize++] = reservoir;
  }

  // A size that cannot carry its guards is out of memory, not a wrapped small block.
  if (reportedSize > static_cast<std::size_t>(-1) - 2 * kGuardBytes) {
    resetPending();
    return nullptr;
  }
  void* actual = std::malloc(reportedSize + 2 * kGuardBytes);
  if (!actual) {
    // Out of memory: the caller's new-handler or bad_alloc deals with it.
    resetPending();
    return nullptr;
  }

  sAllocUnit* au = reservoir;
  reservoir = au->next;
  std::memset(au, 0, sizeof(sAllocUnit));
  au->actualSize = reportedSize + 2 * kGuardBytes;
  au->actualAddress = actual;
  au->reportedSize = reportedSize;
  au->reportedAddress = static_cast<unsigned char*>(actual) + kGuardBytes;
  au->allocationType = allocationType;
  au->sourceLine = static_cast<unsigned int>(line);
  au->allocationNumber = currentAllocationCount;
  copyName(au->sourceFile, file ? sourceFileStripper(file) : nullptr);
  copyName(au->sourceFunc, function);

  const std::size_t h = hashOf(au->reportedAddress);
  if (hashTable[h]) hashTable[h]->prev = au;
  au->next = hashTable[h];
  au->prev = nullptr;
  hashTable[h] = au;

  stats.totalReportedMemory += au->reportedSize;
  stats.totalActualMemory += au->actualSize;
  stats.totalAllocUnitCount++;
  if (stats.totalReportedMemory > stats.peakReportedMemory) stats.peakReportedMemory = stats.totalReportedMemory;
  if (stats.totalActualMemory > stats.peakActualMemory) stats.peakActualMemory = stats.totalActualMemory;
  if (stats.totalAllocUnitCount > stats.peakAllocUnitCount) stats.peakAllocUnitCount = stats.totalAllocUnitCount;
  stats.accumulatedReportedMemory += au->reportedSize;
  stats.accumulatedActualMemory += au->actualSize;
  stats.accumulatedAllocUnitCount++;

  wipeWithPattern(au, wipePattern(unusedPattern));
  if (allocationType == m_alloc_calloc) std::memset(au->reportedAddress, 0, au->reportedSize);

  if (alwaysValidateAll) m_validateAllAllocUnits();
  if (alwaysLogAll) log("[+] ---->             addr %p", au->reportedAddress);
  resetPending();
  return au->reportedAddress;
}

void m_deallocator(const char* file, int line, const char* function, unsigned int deallocationType,
                   const void* reportedAddress) {
  Lock lock;
  char owner[256];
  if (alwaysLogAll) {
    log("[-] ----- %8s of addr %p           by %s", m_allocationTypeName(deallocationType), reportedAddress,
        ownerString(file, line, function, owner, sizeof owner));
  }
  if (reportedAddress) {
    sAllocUnit* au = findAllocUnit(reportedAddress);
    if (!au) {
      log("[!] %s", "Request to deallocate RAM that was never allocated");
      resetPending();
      return;
    }
    m_assert(m_validateAllocUnit(au), "m_deallocator");
    m_assert(deallocationType != m_alloc_unknown, "m_deallocator");
    m_assert((deallocationType == m_alloc_delete && au->allocationType == m_alloc_new) ||
                 (deallocationType == m_alloc_delete_array && au->allocationType == m_alloc_new_array) ||
                 (deallocationType == m_alloc_free && au->allocationType == m_alloc_malloc) ||
                 (deallocationType == m_alloc_free && au->allocationType == m_alloc_calloc) ||
                 (deallocationType == m_alloc_free && au->allocationType == m_alloc_realloc),
             "m_deallocator");
    m_assert(au->breakOnDealloc == false, "m_deallocator");

    wipeWithPattern(au, wipePattern(releasedPattern));
    std::free(au->actualAddress);

    const std::size_t h = hashOf(au->reportedAddress);
    if (hashTable[h] == au) {
      hashTable[h] = au->next;
    } else if (au->prev) {
      au->prev->next = au->next;
    }
    if (au->next) au->next->prev = au->prev;

    stats.totalReportedMemory -= au->reportedSize;
    stats.totalActualMemory -= au->actualSize;
    stats.totalAllocUnitCount--;

    std::memset(au, 0, sizeof(sAllocUnit));
    au->next = reservoir;
    reservoir = au;
  }
  resetPending();
  if (alwaysValidateAll) m_validateAllAllocUnits();
  // Releases by static destructors after the exit report show in a fresh one.
  if (exitReportRan) m_dumpLeakReport();
}

bool m_validateAllocUnit(const sAllocUnit* au) {
  const unsigned char* pre = static_cast<const unsigned char*>(au->actualAddress);
  const unsigned char* post = static_cast<const unsigned char*>(au->reportedAddress) + au->reportedSize;
  for (std::size_t i = 0; i < kGuardBytes / 4; ++i) {
    if (readWord(pre + i * 4) != prefixPattern) {
      log("[!] A memory allocation unit was corrupt because of an underrun:");
      dumpAllocUnit(au, "  ");
      fail("*pre == static_cast<long>(prefixPattern)", "m_validateAllocUnit", __LINE__);
    }
    if (readWord(post + i * 4) != postfixPattern) {
      log("[!] A memory allocation unit was corrupt because of an overrun:");
      dumpAllocUnit(au, "  ");
      fail("*post == static_cast<long>(postfixPattern)", "m_validateAllocUnit", __LINE__);
    }
  }
  return true;
}

bool m_validateAllAllocUnits() {
  Lock lock;
  std::size_t errors = 0;
  std::size_t allocCount = 0;
  for (std::size_t i = 0; i < kHashSize; ++i) {
    for (const sAllocUnit* au = hashTable[i]; au; au = au->next) {
      ++allocCount;
      if (!m_validateAllocUnit(au)) ++errors;
    }
  }
  if (allocCount != stats.totalAllocUnitCount) {
    log("[!] Memory tracking hash table corrupt!");
    fail("allocCount == stats.totalAllocUnitCount", "m_validateAllAllocUnits", __LINE__);
  }
  m_assert(errors == 0, "m_validateAllAllocUnits");
  return true;
}

sAllocUnit* findAllocUnit(const void* reportedAddress) {
  if (reportedAddress == nullptr) fail("reportedAddress != __null", "findAllocUnit", __LINE__);
  Lock lock;
  for (sAllocUnit* au = hashTable[hashOf(reportedAddress)]; au; au = au->next) {
    if (au->reportedAddress == reportedAddress) return au;
  }
  return nullptr;
}

m_stats m_getMemoryStatistics() {
  Lock lock;
  return stats;
}

void m_dumpLeakReport() {
  Lock lock;
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char rule[140];
  std::memset(rule, '-', sizeof rule);
  rule[0] = ' ';
  rule[131] = ' ';
  rule[132] = '\0';
  log("%s", rule);
  log("|                                          Memory leak report for:  %02d/%02d/%04d %02d:%02d:%02d"
      "                                            |",
      local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  log("%s", rule);
  log("%s", "");
  log("%s", "");
  if (stats.totalAllocUnitCount) {
    log("%zu memory leak%s found:", stats.totalAllocUnitCount, stats.totalAllocUnitCount == 1 ? "" : "s");
  } else {
    log("Congratulations! No memory leaks found!");
    // The reservoir goes back to the system.
    if (reservoirBuffer) {
      for (unsigned int i = 0; i < reservoirBufferSize; ++i) std::free(reservoirBuffer[i]);
      std::free(reservoirBuffer);
      reservoirBuffer = nullptr;
      reservoirBufferSize = 0;
      reservoir = nullptr;
    }
  }
  log("%s", "");
  if (stats.totalAllocUnitCount) {
    log("Alloc.   Addr       Size       Addr       Size                        BreakOn BreakOn              ");
    log("Number Reported   Reported    Actual     Actual     Unused    Method  Dealloc Realloc Allocated by ");
    log("------ ---------- ---------- ---------- ---------- ---------- -------- ------- ------- "
        "--------------------------------------------------- ");
    for (std::size_t i = 0; i < kHashSize; ++i) {
      for (const sAllocUnit* au = hashTable[i]; au; au = au->next) {
        char owner[256];
        log("%06d %p 0x%08zX %p 0x%08zX 0x%08zX %-8s    %c       %c    %s", au->allocationNumber,
            au->reportedAddress, au->reportedSize, au->actualAddress, au->actualSize, calcUnused(au),
            m_allocationTypeName(au->allocationType), au->breakOnDealloc ? 'Y' : 'N', au->breakOnRealloc ? 'Y' : 'N',
            ownerString(au->sourceFile, static_cast<int>(au->sourceLine), au->sourceFunc, owner, sizeof owner));
      }
    }
  }
}

// The global operators of the whole program.

namespace {

void* allocate(std::size_t size, unsigned int type) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = m_allocator(pendingFile, pendingLine, pendingFunc, type, size);
    if (p) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void release(void* p, unsigned int type) {
  if (p) {
    m_deallocator(pendingFile, pendingLine, pendingFunc, type, p);
    return;
  }
  if (alwaysLogAll) {
    char owner[256];
    log("[-] ----- %8s of NULL                      by %s", m_allocationTypeName(type),
        ownerString(pendingFile, pendingLine, pendingFunc, owner, sizeof owner));
  }
  resetPending();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, m_alloc_new); }
void* operator new[](std::size_t size) { return allocate(size, m_alloc_new_array); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, m_alloc_new);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, m_alloc_new_array);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { release(p, m_alloc_delete); }
void operator delete[](void* p) noexcept { release(p, m_alloc_delete_array); }
void operator delete(void* p, std::size_t) noexcept { release(p, m_alloc_delete); }
void operator delete[](void* p, std::size_t) noexcept { release(p, m_alloc_delete_array); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, m_alloc_delete); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, m_alloc_delete_array); }
