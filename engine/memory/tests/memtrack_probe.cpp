// Exercises the memory manager in one way per run; the test reads what it prints.

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/memory/memtrack.h"
#include "engine/memory/tests/memtrack_probe_lib.h"

// Each case misuses the heap on purpose; the compiler must neither warn nor
// optimise the allocations away.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunknown-warning-option"
#endif
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#pragma GCC diagnostic ignored "-Walloc-size-larger-than="
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"

namespace {

// The pointer comes back opaque, so clang cannot see an out-of-bounds store
// through it and drop it.
template <class T>
T* escape(T* p) {
  asm volatile("" : "+r"(p) : : "memory");
  return p;
}

int leak() {
  m_noteOwner("/src/game/Leaky.cpp", 42, "makeLeak");
  escape(new int(7));
  escape(new char[3]);
  return 0;
}

int overrun() {
  char* p = escape(new char[8]);
  escape(p)[8] = 1;  // one past the end: into the suffix guard
  delete[] p;
  return 0;
}

int underrun() {
  char* p = escape(new char[8]);
  escape(p)[-1] = 1;  // into the prefix guard
  delete[] p;
  return 0;
}

int mismatch() {
  int* p = escape(new int[4]);
  delete escape(p);  // made by new[]
  return 0;
}

int neverAllocated() {
  static int notFromNew = 5;
  operator delete(&notFromNew);  // logged, memory left alone
  std::printf("still here %d\r\n", notFromNew);
  return 0;
}

int patterns() {
  unsigned char* p = static_cast<unsigned char*>(operator new(3));
  std::printf("bytes %02X %02X %02X\r\n", p[0], p[1], p[2]);
  sAllocUnit* au = findAllocUnit(p);
  std::printf("size %zu actual %zu type %s\r\n", au->reportedSize, au->actualSize,
              m_allocationTypeName(au->allocationType));
  operator delete(p);
  void* z = operator new(0);
  std::printf("zero %zu\r\n", findAllocUnit(z)->reportedSize);
  operator delete(z);
  void* c = m_allocator(__FILE__, __LINE__, __func__, m_alloc_calloc, 8);
  std::printf("calloc %d\r\n", static_cast<const unsigned char*>(c)[7]);
  m_deallocator(__FILE__, __LINE__, __func__, m_alloc_free, c);
  return 0;
}

int threads() {
  // Many threads allocating and releasing at once must leave the books balanced.
  const std::size_t liveBefore = m_getMemoryStatistics().totalAllocUnitCount;
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([t] {
      std::vector<std::string*> live;
      for (int i = 0; i < 20000; ++i) {
        live.push_back(escape(new std::string(40 + (i + t) % 50, 'x')));
        if (live.size() > 16) {
          delete live.front();
          live.erase(live.begin());
        }
      }
      for (auto* s : live) delete s;
    });
  }
  for (auto& w : workers) w.join();
  workers.clear();
  workers.shrink_to_fit();
  std::printf("live %zu\r\n", m_getMemoryStatistics().totalAllocUnitCount - liveBefore);
  return m_validateAllAllocUnits() ? 0 : 1;
}

int tooBig() {
  try {
    void* p = operator new(static_cast<std::size_t>(-8));
    std::printf("got %p\r\n", p);
  } catch (const std::bad_alloc&) {
    std::printf("bad_alloc\r\n");
  }
  return 0;
}

// Objects with static storage duration, as a program has them: tables of
// names, singletons that live for the process, a worker thread that never ends.
const std::string kNames[] = {"Blackballframes01", "TavScore_number_circle2", std::string(100, 'n')};
std::vector<std::string> gTable;
int* volatile gLastSeen;

struct Registry {
  std::vector<std::string> entries;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed
  return *r;
}

const std::string& localName() {
  static const std::string name(64, 'l');
  return name;
}

void startStatics() {
  for (int i = 0; i < 50; ++i) gTable.push_back("member_" + std::to_string(i) + std::string(30, 'x'));
  registry().entries.push_back(std::string(48, 'r'));
  escape(&localName());
  escape(&kNames[0]);
  // A thread that lives for the process, holding what it allocated.
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::thread([&] {
    auto* held = new std::vector<std::string>(3, std::string(40, 't'));
    {
      std::lock_guard<std::mutex> l(m);
      ready = true;
      cv.notify_all();
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1)), escape(held);
  }).detach();
  std::unique_lock<std::mutex> l(m);
  cv.wait(l, [&] { return ready; });
  // A shared library's own blocks: one it keeps, one it loses.
  memtrackProbeLibraryAllocates();
}

int statics() {
  startStatics();
  return 0;
}

int staticsAndLeaks() {
  startStatics();
  m_noteOwner("/src/game/Leaky.cpp", 42, "makeLeak");
  int* lost = escape(new int(7));
  // A string whose buffer the C++ runtime allocates on our behalf.
  auto* text = escape(new std::string);
  text->reserve(300);
  // A global that pointed at the block once no longer does.
  gLastSeen = lost;
  gLastSeen = nullptr;
  text = nullptr;
  lost = nullptr;
  return 0;
}

// The log sent to a file once the program knows where; what waited goes first.
int toFile(const char* path) {
  if (!m_setLogFile(path)) return 3;
  if (m_setLogFile(path)) return 4;  // the log has its place already
  neverAllocated();
  return leak();
}

// A run that prints only its own words.
int quiet() {
  m_discardLog();
  std::printf("help\n");
  return leak();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tofile" && argc > 2) return toFile(argv[2]);
  if (mode == "quiet") return quiet();
  if (mode == "clean") return 0;
  if (mode == "leak") return leak();
  if (mode == "overrun") return overrun();
  if (mode == "underrun") return underrun();
  if (mode == "mismatch") return mismatch();
  if (mode == "never") return neverAllocated();
  if (mode == "patterns") return patterns();
  if (mode == "threads") return threads();
  if (mode == "toobig") return tooBig();
  if (mode == "statics") return statics();
  if (mode == "staticsleak") return staticsAndLeaks();
  return 64;
}
