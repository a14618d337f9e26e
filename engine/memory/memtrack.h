#pragma once
// The debugging memory manager: replaces the global new and delete so every
// allocation is recorded with its owner, guarded, filled with patterns and
// checked on release; prints a leak report at exit. Linked only into the
// program and its own tests (never into a library, never with the sanitizers).

#include <cstddef>
#include <cstdint>

// Allocation types; the printed names are in m_allocationTypeName().
enum {
  m_alloc_unknown = 0,
  m_alloc_new = 1,
  m_alloc_new_array = 2,
  m_alloc_malloc = 3,
  m_alloc_calloc = 4,
  m_alloc_realloc = 5,
  m_alloc_delete = 6,
  m_alloc_delete_array = 7,
  m_alloc_free = 8,
};

struct sAllocUnit {
  std::size_t actualSize;    // reportedSize + 32
  std::size_t reportedSize;  // at least 1 for new
  void* actualAddress;
  void* reportedAddress;     // actualAddress + 16
  char sourceFile[40];
  char sourceFunc[40];
  unsigned int sourceLine;
  unsigned int allocationType;
  bool breakOnDealloc;
  bool breakOnRealloc;
  unsigned int allocationNumber;
  sAllocUnit* next;
  sAllocUnit* prev;
  // The code that asked for the block: the first caller outside the manager
  // and the C++ runtime, and whether that code is part of this program (as
  // opposed to a shared library such as the GL driver).
  const void* callerAddress;
  bool madeByOurCode;
};

// The log (header, errors, leak reports) waits in memory until one of these
// says where it goes; without either it goes to standard output at exit.
// Writes what waited and every later line to `path` (replaced); false when the
// file cannot be opened or the log already has a place.
bool m_setLogFile(const char* path);
// Drops the log: a run that only prints its help.
void m_discardLog();

// Notes the owner of the next allocation or release made by this thread.
void m_noteOwner(const char* file, int line, const char* function);
// Returns the address for the caller; null when the system is out of memory.
void* m_allocator(const char* file, int line, const char* function, unsigned int allocationType,
                  std::size_t reportedSize);
void m_deallocator(const char* file, int line, const char* function, unsigned int deallocationType,
                   const void* reportedAddress);
bool m_validateAllocUnit(const sAllocUnit* au);
bool m_validateAllAllocUnits();
sAllocUnit* findAllocUnit(const void* reportedAddress);

const char* m_allocationTypeName(unsigned int type);
// The dump's size text: digits with thousands commas, right-aligned in ten, then the unit.
void m_sizeText(std::size_t size, char* out, std::size_t outSize);

struct m_stats {
  std::size_t totalReportedMemory, totalActualMemory;
  std::size_t peakReportedMemory, peakActualMemory;
  std::size_t accumulatedReportedMemory, accumulatedActualMemory;
  std::size_t accumulatedAllocUnitCount;
  std::size_t totalAllocUnitCount, peakAllocUnitCount;
};
m_stats m_getMemoryStatistics();

// Prints the leak report now (it also runs at exit). Only blocks made by our
// own code and no longer reachable from any static storage are listed as
// leaks; blocks still held through statics (objects that live for the process)
// and blocks made inside shared libraries are summarised after the table.
void m_dumpLeakReport();

