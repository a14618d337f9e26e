// The debugging memory manager. All state is plain data, zero- or
// constant-initialised, because the global new runs before any constructor.
// One recursive lock guards it: the GL driver, the sound library and worker
// threads allocate at the same time as the main thread. The pending owner is
// per thread, so an owner noted on one thread never labels another's block.
//
// The exit report runs after the destructors of the program's statics (it is
// registered before any of them). What is still live then is sorted: blocks
// made by shared libraries (the GL driver and its compiler keep theirs for the
// process), blocks our code made that statics or running threads still hold
// (singletons that live for the process), and the rest: the leaks, listed.

#include "engine/memory/memtrack.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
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
// Released records, for reuse; new ones are taken in turn from the newest
// block, so a record's memory is first touched when it is first used.
sAllocUnit* reservoir;
sAllocUnit* reservoirNext;
sAllocUnit* reservoirEnd;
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

// A developer's switch: MEMTRACK_BACKTRACE=<allocation number> prints the call
// stack of that allocation to standard error, to find where a leak comes from.
unsigned int backtraceAt;
// MEMTRACK_LIST_ALL=1 lists the live blocks that are not counted as leaks too.
bool listAll;

// --- Who made a block -------------------------------------------------------
// The program's own code is the executable's text. A block is ours when the
// first caller outside the manager and the C++ runtime (whose out-of-line
// string and container code runs on behalf of its caller) lies there; blocks
// made by shared libraries (the GL driver and its compiler) are theirs.

extern "C" const char __executable_start[];
extern "C" const char etext[];

struct TextRange {
  std::uintptr_t begin, end;
};
constexpr int kMaxRuntimeRanges = 8;
TextRange runtimeRanges[kMaxRuntimeRanges];
int runtimeRangeCount;
pthread_once_t runtimeRangesOnce = PTHREAD_ONCE_INIT;

bool inOurCode(std::uintptr_t pc) {
  return pc >= reinterpret_cast<std::uintptr_t>(__executable_start) && pc < reinterpret_cast<std::uintptr_t>(etext);
}

int collectRuntimeRange(dl_phdr_info* info, std::size_t, void*) {
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  if (!std::strstr(name, "libstdc++") && !std::strstr(name, "libgcc_s")) return 0;
  for (int i = 0; i < info->dlpi_phnum && runtimeRangeCount < kMaxRuntimeRanges; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    runtimeRanges[runtimeRangeCount++] = {begin, begin + ph.p_memsz};
  }
  return 0;
}

void findRuntimeRanges() { dl_iterate_phdr(collectRuntimeRange, nullptr); }

bool inRuntime(std::uintptr_t pc) {
  for (int i = 0; i < runtimeRangeCount; ++i) {
    if (pc >= runtimeRanges[i].begin && pc < runtimeRanges[i].end) return true;
  }
  return false;
}

struct CallerWalk {
  std::uintptr_t directCaller;
  bool pastDirectCaller;
  std::uintptr_t found;
};

_Unwind_Reason_Code walkToCaller(_Unwind_Context* context, void* arg) {
  auto* walk = static_cast<CallerWalk*>(arg);
  const std::uintptr_t pc = _Unwind_GetIP(context);
  if (!walk->pastDirectCaller) {
    // The manager's own frames come first.
    if (pc == walk->directCaller) walk->pastDirectCaller = true;
    return _URC_NO_REASON;
  }
  if (inRuntime(pc)) return _URC_NO_REASON;
  walk->found = pc;
  return _URC_END_OF_STACK;
}

// Called outside the manager's lock: the unwinder takes the loader's locks.
void classifyCaller(const void* returnAddress, const void** caller, bool* ours) {
  const auto pc = reinterpret_cast<std::uintptr_t>(returnAddress);
  *caller = returnAddress;
  if (inOurCode(pc)) {
    *ours = true;
    return;
  }
  pthread_once(&runtimeRangesOnce, findRuntimeRanges);
  if (!inRuntime(pc)) {
    *ours = false;
    return;
  }
  CallerWalk walk{pc, false, 0};
  _Unwind_Backtrace(walkToCaller, &walk);
  if (!walk.found) {
    // Not known: count it as ours rather than hide it.
    *ours = true;
    return;
  }
  *caller = reinterpret_cast<const void*>(walk.found);
  *ours = inOurCode(walk.found);
}

// --- Threads still running ---------------------------------------------------
// A thread that lives for the process holds blocks on its stack and in its
// thread-local storage (which sits in the same mapping). Each thread that
// allocates notes its stack range once; the slot is let go when it ends.

struct ThreadStack {
  std::uintptr_t low, high;
  pthread_t thread;
  bool live;
  bool isMain;
};
constexpr int kMaxThreads = 512;
ThreadStack threadStacks[kMaxThreads];
int threadStackCount;
pthread_key_t threadKey;
pthread_once_t threadKeyOnce = PTHREAD_ONCE_INIT;
thread_local int threadSlot;  // slot + 1; -1 when the range is unknown

void threadEnded(void* slot) {
  Lock lock;
  threadStacks[reinterpret_cast<std::intptr_t>(slot) - 1].live = false;
}

void makeThreadKey() { pthread_key_create(&threadKey, threadEnded); }

void noteThreadStack() {
  if (threadSlot) return;
  threadSlot = -1;
  pthread_once(&threadKeyOnce, makeThreadKey);
  const bool isMain = getpid() == static_cast<pid_t>(gettid());
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  std::size_t size = 0;
  const int got = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (got != 0) return;
  Lock lock;
  int slot = 0;
  while (slot < threadStackCount && threadStacks[slot].live) ++slot;
  if (slot == kMaxThreads) return;
  if (slot == threadStackCount) ++threadStackCount;
  const auto low = reinterpret_cast<std::uintptr_t>(addr);
  threadStacks[slot] = {low, low + size, pthread_self(), true, isMain};
  threadSlot = slot + 1;
  pthread_setspecific(threadKey, reinterpret_cast<void*>(static_cast<std::intptr_t>(slot + 1)));
}

// Where the log goes. Until the program names a file (it knows its data folder
// only once its options are read) lines wait in a fixed buffer; a program that
// never names one gets them on standard output at exit.
enum class LogTo { waiting, file, standardOutput, nowhere };
LogTo logTo = LogTo::waiting;
std::FILE* logFile;
constexpr std::size_t kWaitingBytes = 64 * 1024;
char waiting[kWaitingBytes];
std::size_t waitingUsed;

std::FILE* logStream() {
  switch (logTo) {
    case LogTo::file:
      return logFile;
    case LogTo::standardOutput:
      return stdout;
    default:
      return nullptr;
  }
}

void flushLog() {
  if (std::FILE* f = logStream()) std::fflush(f);
}

// Sends the waiting lines on and every later line after them.
void releaseWaiting(LogTo to, std::FILE* file) {
  logTo = to;
  logFile = file;
  if (std::FILE* f = logStream()) std::fwrite(waiting, 1, waitingUsed, f);
  waitingUsed = 0;
  flushLog();
}

void printBacktrace(unsigned int number) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  std::fprintf(stderr, "memtrack: allocation %u made by:\n", number);
  backtrace_symbols_fd(frames, n, 2);
}

[[noreturn]] void fail(const char* condition, const char* function, int line) {
  // What led up to the failure is not lost with the process.
  if (logTo == LogTo::waiting) releaseWaiting(LogTo::standardOutput, nullptr);
  flushLog();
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
  if (logTo == LogTo::waiting) {
    const std::size_t n = std::strlen(text);
    if (waitingUsed + n + 2 <= kWaitingBytes) {  // past the buffer, lines are dropped
      std::memcpy(waiting + waitingUsed, text, n);
      std::memcpy(waiting + waitingUsed + n, "\r\n", 2);
      waitingUsed += n + 2;
    }
    return;
  }
  if (std::FILE* f = logStream()) {
    std::fputs(text, f);
    std::fputs("\r\n", f);
  }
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
  flushLog();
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

// Fills a block (`actual`, its guards in front) with `pattern` and writes its
// guards. Done outside the lock: a block being made or released is known to
// no other thread, and a large fill would hold up every other allocation.
void wipeBlock(void* actual, std::size_t reportedSize, std::uint32_t pattern) {
  unsigned char* pre = static_cast<unsigned char*>(actual);
  unsigned char* p = pre + kGuardBytes;
  if (alwaysWipeAll) {
    const std::size_t words = reportedSize / 4;
    // The reported address is 16-byte aligned, and the C library's wide fill
    // writes 32-bit words at memset's speed.
    static_assert(sizeof(wchar_t) == 4);
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(pattern), words);
    // The remaining bytes take the pattern's low-order bytes in order.
    for (std::size_t j = 0; j < reportedSize % 4; ++j) {
      p[words * 4 + j] = static_cast<unsigned char>(pattern >> (8 * j));
    }
  }
  unsigned char* post = p + reportedSize;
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
  {
    Lock lock;
    if (logTo == LogTo::waiting) releaseWaiting(LogTo::standardOutput, nullptr);
  }
  exitReportRan = true;
  m_dumpLeakReport();
}

__attribute__((constructor(101))) void memtrackStart() {
  // The header before main, and the leak report after everything else at exit.
  Lock lock;
  if (!headerWritten) {
    headerWritten = true;
    writeHeader();
  }
  if (const char* at = std::getenv("MEMTRACK_BACKTRACE")) backtraceAt = static_cast<unsigned int>(std::strtoul(at, nullptr, 10));
  listAll = std::getenv("MEMTRACK_LIST_ALL") != nullptr;
  std::atexit(leakReport);
}

}  // namespace

bool m_setLogFile(const char* path) {
  Lock lock;
  if (logTo != LogTo::waiting || !path) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  releaseWaiting(LogTo::file, f);
  return true;
}

void m_discardLog() {
  Lock lock;
  if (logTo == LogTo::waiting) releaseWaiting(LogTo::nowhere, nullptr);
}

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

namespace {

void* allocateUnit(const char* file, int line, const char* function, unsigned int allocationType,
                   std::size_t reportedSize, const void* returnAddress) {
  const void* caller = nullptr;
  bool ours = true;
  classifyCaller(returnAddress, &caller, &ours);
  noteThreadStack();
  // A size that cannot carry its guards is out of memory, not a wrapped small block.
  const bool sizeFits = reportedSize <= static_cast<std::size_t>(-1) - 2 * kGuardBytes;
  void* actual = sizeFits ? std::malloc(reportedSize + 2 * kGuardBytes) : nullptr;
  if (actual) {
    wipeBlock(actual, reportedSize, wipePattern(unusedPattern));
    if (allocationType == m_alloc_calloc) std::memset(static_cast<unsigned char*>(actual) + kGuardBytes, 0, reportedSize);
  }
  Lock lock;
  ++currentAllocationCount;
  if (currentAllocationCount == backtraceAt) printBacktrace(currentAllocationCount);
  char owner[256];
  if (alwaysLogAll) {
    log("[+] %05d %8s of size 0x%08zX(%08zu) by %s", currentAllocationCount, m_allocationTypeName(allocationType),
        reportedSize, reportedSize, ownerString(file, line, function, owner, sizeof owner));
  }
  m_assert(currentAllocationCount != breakOnAllocationCount, "m_allocator");
  m_assert(allocationType != m_alloc_unknown, "m_allocator");

  if (!reservoir && reservoirNext == reservoirEnd) {
    auto* block = static_cast<sAllocUnit*>(std::malloc(sizeof(sAllocUnit) * kReservoirGrow));
    m_assert(block != nullptr, "m_allocator");
    auto** temp = static_cast<sAllocUnit**>(std::realloc(reservoirBuffer, (reservoirBufferSize + 1) * sizeof(sAllocUnit*)));
    m_assert(temp, "m_allocator");
    reservoirBuffer = temp;
    reservoirBuffer[reservoirBufferSize++] = block;
    reservoirNext = block;
    reservoirEnd = block + kReservoirGrow;
  }

  if (!actual) {
    // Out of memory: the caller's new-handler or bad_alloc deals with it.
    resetPending();
    return nullptr;
  }

  sAllocUnit* au = reservoir;
  if (au) {
    reservoir = au->next;
  } else {
    au = reservoirNext++;
  }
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
  au->callerAddress = caller;
  au->madeByOurCode = ours;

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

  if (alwaysValidateAll) m_validateAllAllocUnits();
  if (alwaysLogAll) log("[+] ---->             addr %p", au->reportedAddress);
  resetPending();
  return au->reportedAddress;
}

}  // namespace

void* m_allocator(const char* file, int line, const char* function, unsigned int allocationType,
                  std::size_t reportedSize) {
  return allocateUnit(file, line, function, allocationType, reportedSize, __builtin_return_address(0));
}

void m_deallocator(const char* file, int line, const char* function, unsigned int deallocationType,
                   const void* reportedAddress) {
  // What is given back is filled and freed once the books are done, outside the lock.
  void* released = nullptr;
  std::size_t releasedSize = 0;
  Lock lock;
  char owner[256];
  if (alwaysLogAll) {
    log("[-] ----- %8s of addr %p           by %s", m_allocationTypeName(deallocationType), reportedAddress,
        ownerString(file, line, function, owner, sizeof owner));
  }
  bool releasedOurs = false;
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

    releasedOurs = au->madeByOurCode;
    released = au->actualAddress;
    releasedSize = au->reportedSize;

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
  if (released) {
    pthread_mutex_unlock(&gLock);
    wipeBlock(released, releasedSize, wipePattern(releasedPattern));
    std::free(released);
    pthread_mutex_lock(&gLock);
  }
  resetPending();
  if (alwaysValidateAll) m_validateAllAllocUnits();
  // Releases by static destructors after the exit report show in a fresh one;
  // the libraries' own clean-up does not change the list of our leaks.
  if (exitReportRan && releasedOurs) m_dumpLeakReport();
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

namespace {

// --- Which live blocks are leaks ----------------------------------------------
// A block still reachable from static storage (a singleton that lives for the
// process, a table a static holds) is not lost. The roots are the writable
// segments of the program and of every loaded library; from them the blocks
// are followed word by word, as a conservative collector would. Pointers into
// a block's middle count. All bookkeeping here uses the system allocator.

struct LiveSet {
  sAllocUnit** units = nullptr;  // sorted by reported address
  bool* reached = nullptr;
  std::size_t count = 0;
  std::size_t* stack = nullptr;
  std::size_t stackSize = 0, stackCapacity = 0;
  std::uintptr_t lowest = 0, highest = 0;
};

int byAddress(const void* a, const void* b) {
  const auto x = reinterpret_cast<std::uintptr_t>((*static_cast<sAllocUnit* const*>(a))->reportedAddress);
  const auto y = reinterpret_cast<std::uintptr_t>((*static_cast<sAllocUnit* const*>(b))->reportedAddress);
  return x < y ? -1 : x > y ? 1 : 0;
}

void markWord(LiveSet& set, std::uintptr_t word) {
  if (word < set.lowest || word >= set.highest) return;
  std::size_t lo = 0, hi = set.count;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const auto begin = reinterpret_cast<std::uintptr_t>(set.units[mid]->reportedAddress);
    if (word < begin) {
      hi = mid;
    } else if (word >= begin + set.units[mid]->reportedSize) {
      lo = mid + 1;
    } else {
      if (set.reached[mid]) return;
      set.reached[mid] = true;
      if (set.stackSize == set.stackCapacity) {
        const std::size_t grown = set.stackCapacity ? set.stackCapacity * 2 : 1024;
        auto* temp = static_cast<std::size_t*>(std::realloc(set.stack, grown * sizeof(std::size_t)));
        m_assert(temp, "m_dumpLeakReport");
        set.stack = temp;
        set.stackCapacity = grown;
      }
      set.stack[set.stackSize++] = mid;
      return;
    }
  }
}

void markRange(LiveSet& set, const void* begin, std::size_t bytes) {
  auto p = (reinterpret_cast<std::uintptr_t>(begin) + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(begin) + bytes;
  for (; p + sizeof(void*) <= end; p += sizeof(void*)) {
    std::uintptr_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(p), sizeof word);
    markWord(set, word);
  }
}

// Static storage and thread stacks are mostly pages the process never
// touched (a library's zeroed data, the unused depth of a stack): they hold
// what the file or the zero page gave them, never a block's address, and
// reading them would only fault them in. The kernel's page map tells which
// pages were touched (present, or swapped out); the rest are skipped. Without
// the page map every page is read.
void markTouchedRange(LiveSet& set, int pagemap, std::uintptr_t begin, std::size_t bytes) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (pagemap < 0 || bytes == 0 || page == 0 || (page & (page - 1)) != 0) {
    markRange(set, reinterpret_cast<const void*>(begin), bytes);
    return;
  }
  const std::uintptr_t end = begin + bytes;
  std::uint64_t entries[512];
  std::uintptr_t at = begin & ~(page - 1);
  while (at < end) {
    const std::size_t want = std::min<std::size_t>(512, (end - at + page - 1) / page);
    const ssize_t got = pread(pagemap, entries, want * sizeof entries[0],
                              static_cast<off_t>(at / page * sizeof entries[0]));
    if (got <= 0) {
      markRange(set, reinterpret_cast<const void*>(std::max(at, begin)), end - std::max(at, begin));
      return;
    }
    const std::size_t n = static_cast<std::size_t>(got) / sizeof entries[0];
    for (std::size_t i = 0; i < n; ++i, at += page) {
      if (!(entries[i] >> 62)) continue;  // neither present nor swapped out
      const std::uintptr_t from = std::max(at, begin), to = std::min(at + page, end);
      markRange(set, reinterpret_cast<const void*>(from), to - from);
    }
  }
}

struct SegmentWalk {
  LiveSet* set;
  int pagemap;
};

int markFromSegments(dl_phdr_info* info, std::size_t, void* arg) {
  auto& walk = *static_cast<SegmentWalk*>(arg);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_W)) continue;
    markTouchedRange(*walk.set, walk.pagemap, info->dlpi_addr + ph.p_vaddr, ph.p_memsz);
  }
  return 0;
}

// Collects the live units and marks those reachable from static storage.
bool findReachable(LiveSet& set) {
  set.count = stats.totalAllocUnitCount;
  if (!set.count) return true;
  set.units = static_cast<sAllocUnit**>(std::malloc(set.count * sizeof(sAllocUnit*)));
  set.reached = static_cast<bool*>(std::calloc(set.count, sizeof(bool)));
  if (!set.units || !set.reached) return false;
  std::size_t n = 0;
  for (std::size_t i = 0; i < kHashSize; ++i) {
    for (sAllocUnit* au = hashTable[i]; au && n < set.count; au = au->next) set.units[n++] = au;
  }
  set.count = n;
  std::qsort(set.units, n, sizeof(sAllocUnit*), byAddress);
  set.lowest = reinterpret_cast<std::uintptr_t>(set.units[0]->reportedAddress);
  set.highest = reinterpret_cast<std::uintptr_t>(set.units[n - 1]->reportedAddress) + set.units[n - 1]->reportedSize;
  SegmentWalk walk{&set, ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC)};
  dl_iterate_phdr(markFromSegments, &walk);
  // The stacks of the threads still running; this thread's from here up. The
  // main thread's range is the whole rlimit, not all of it mapped: it is only
  // scanned when it is the one reporting. Another thread's stack is scanned
  // whole: one waiting in the kernel may hold a block only in a register, so
  // nothing below its stack pointer can be ruled out (the price: an address
  // left behind there keeps a block counted as held).
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  for (int i = 0; i < threadStackCount; ++i) {
    const ThreadStack& t = threadStacks[i];
    if (!t.live) continue;
    if (pthread_equal(t.thread, pthread_self())) {
      if (here >= t.low && here < t.high) markRange(set, reinterpret_cast<const void*>(here), t.high - here);
    } else if (!t.isMain) {
      markTouchedRange(set, walk.pagemap, t.low, t.high - t.low);
    }
  }
  if (walk.pagemap >= 0) close(walk.pagemap);
  while (set.stackSize) {
    const sAllocUnit* au = set.units[set.stack[--set.stackSize]];
    markRange(set, au->reportedAddress, au->reportedSize);
  }
  return true;
}

void freeLiveSet(LiveSet& set) {
  std::free(set.units);
  std::free(set.reached);
  std::free(set.stack);
  set = LiveSet{};
}

// One line per library that still holds blocks it made itself.
struct Library {
  const char* name;
  std::uintptr_t begin, end;  // its code
  std::size_t blocks, bytes;
};
constexpr int kMaxLibraries = 256;

struct Libraries {
  Library list[kMaxLibraries];
  int count;
};

int collectLibrary(dl_phdr_info* info, std::size_t, void* arg) {
  auto& libraries = *static_cast<Libraries*>(arg);
  if (libraries.count == kMaxLibraries) return 1;
  std::uintptr_t begin = UINTPTR_MAX, end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    const std::uintptr_t b = info->dlpi_addr + ph.p_vaddr;
    if (b < begin) begin = b;
    if (b + ph.p_memsz > end) end = b + ph.p_memsz;
  }
  if (end == 0) return 0;
  const char* name = info->dlpi_name && *info->dlpi_name ? sourceFileStripper(info->dlpi_name) : "program";
  libraries.list[libraries.count++] = {name, begin, end, 0, 0};
  return 0;
}

void summariseOutside() {
  auto* libraries = static_cast<Libraries*>(std::calloc(1, sizeof(Libraries)));
  if (!libraries) return;
  dl_iterate_phdr(collectLibrary, libraries);
  std::size_t unknownBlocks = 0, unknownBytes = 0;
  for (std::size_t i = 0; i < kHashSize; ++i) {
    for (const sAllocUnit* au = hashTable[i]; au; au = au->next) {
      if (au->madeByOurCode) continue;
      const auto pc = reinterpret_cast<std::uintptr_t>(au->callerAddress);
      int k = 0;
      while (k < libraries->count && !(pc >= libraries->list[k].begin && pc < libraries->list[k].end)) ++k;
      if (k == libraries->count) {
        // Unloaded since.
        ++unknownBlocks;
        unknownBytes += au->reportedSize;
        continue;
      }
      libraries->list[k].blocks++;
      libraries->list[k].bytes += au->reportedSize;
    }
  }
  char size[64];
  for (int k = 0; k < libraries->count; ++k) {
    if (!libraries->list[k].blocks) continue;
    m_sizeText(libraries->list[k].bytes, size, sizeof size);
    log("  %8zu blocks %s    %s", libraries->list[k].blocks, size, libraries->list[k].name);
  }
  if (unknownBlocks) {
    m_sizeText(unknownBytes, size, sizeof size);
    log("  %8zu blocks %s    (a library since unloaded)", unknownBlocks, size);
  }
  std::free(libraries);
}

enum Group { kLeak, kHeld, kOutside };

Group groupOf(const LiveSet& set, const sAllocUnit* au) {
  if (!au->madeByOurCode) return kOutside;
  if (!set.units) return kLeak;
  const sAllocUnit* key = au;
  auto* found = static_cast<sAllocUnit* const*>(std::bsearch(&key, set.units, set.count, sizeof(sAllocUnit*), byAddress));
  return found && set.reached[found - set.units] ? kHeld : kLeak;
}

void logTableHeader() {
  log("Alloc.   Addr       Size       Addr       Size                        BreakOn BreakOn              ");
  log("Number Reported   Reported    Actual     Actual     Unused    Method  Dealloc Realloc Allocated by ");
  log("------ ---------- ---------- ---------- ---------- ---------- -------- ------- ------- "
      "--------------------------------------------------- ");
}

// The table's rows of one group, in bucket order (each bucket from its head).
void logRows(const LiveSet& set, Group group) {
  for (std::size_t i = 0; i < kHashSize; ++i) {
    for (const sAllocUnit* au = hashTable[i]; au; au = au->next) {
      if (groupOf(set, au) != group) continue;
      char owner[256];
      log("%06d %p 0x%08zX %p 0x%08zX 0x%08zX %-8s    %c       %c    %s", au->allocationNumber,
          au->reportedAddress, au->reportedSize, au->actualAddress, au->actualSize, calcUnused(au),
          m_allocationTypeName(au->allocationType), au->breakOnDealloc ? 'Y' : 'N', au->breakOnRealloc ? 'Y' : 'N',
          ownerString(au->sourceFile, static_cast<int>(au->sourceLine), au->sourceFunc, owner, sizeof owner));
    }
  }
}

}  // namespace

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

  LiveSet set;
  if (!findReachable(set)) {
    // No room to sort: every block of ours is listed, as if nothing held it.
    freeLiveSet(set);
  }
  std::size_t leaks = 0, held = 0, heldBytes = 0, outside = 0, outsideBytes = 0;
  for (std::size_t i = 0; i < kHashSize; ++i) {
    for (const sAllocUnit* au = hashTable[i]; au; au = au->next) {
      switch (groupOf(set, au)) {
        case kLeak:
          ++leaks;
          break;
        case kHeld:
          ++held;
          heldBytes += au->reportedSize;
          break;
        case kOutside:
          ++outside;
          outsideBytes += au->reportedSize;
          break;
      }
    }
  }

  if (leaks) {
    log("%zu memory leak%s found:", leaks, leaks == 1 ? "" : "s");
  } else {
    log("Congratulations! No memory leaks found!");
    // The reservoir goes back to the system once nothing at all is live.
    if (stats.totalAllocUnitCount == 0 && reservoirBuffer) {
      for (unsigned int i = 0; i < reservoirBufferSize; ++i) std::free(reservoirBuffer[i]);
      std::free(reservoirBuffer);
      reservoirBuffer = nullptr;
      reservoirBufferSize = 0;
      reservoir = nullptr;
      reservoirNext = reservoirEnd = nullptr;
    }
  }
  log("%s", "");
  if (leaks) {
    logTableHeader();
    logRows(set, kLeak);
  }
  if (held || outside) {
    // Live, but not lost: said once here so a developer knows they exist.
    if (leaks) log("%s", "");
    log("Not counted as leaks:");
    if (held) {
      char size[64];
      m_sizeText(heldBytes, size, sizeof size);
      log("  %8zu blocks %s  still held by statics or running threads (objects that live for the process)", held,
          size);
    }
    if (outside) {
      char size[64];
      m_sizeText(outsideBytes, size, sizeof size);
      log("  %8zu blocks %s  made inside shared libraries, not by this program's code, by:", outside, size);
      summariseOutside();
    }
    log("%s", "");
    if (listAll) {
      const struct {
        Group group;
        std::size_t count;
        const char* title;
      } lists[] = {{kHeld, held, "Held by statics or running threads:"},
                   {kOutside, outside, "Made inside shared libraries:"}};
      for (const auto& l : lists) {
        if (!l.count) continue;
        log("%s", l.title);
        logTableHeader();
        logRows(set, l.group);
        log("%s", "");
      }
    }
  }
  freeLiveSet(set);
}

// The global operators of the whole program.

namespace {

void* allocate(std::size_t size, unsigned int type, const void* returnAddress) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = allocateUnit(pendingFile, pendingLine, pendingFunc, type, size, returnAddress);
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

void* operator new(std::size_t size) { return allocate(size, m_alloc_new, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return allocate(size, m_alloc_new_array, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, m_alloc_new, __builtin_return_address(0));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, m_alloc_new_array, __builtin_return_address(0));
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
