/*
 * Makes a shared library's own heap blocks for the probe: a vector still reachable through gKept,
 * and a string whose reserved buffer is left unreachable.
 */
#include "engine/memory/tests/memtrack_probe_lib.h"

#include <string>
#include <vector>

namespace {
std::vector<std::string>* gKept;
}  // namespace

extern "C" void memtrackProbeLibraryAllocates() {
  gKept = new std::vector<std::string>(4, std::string(64, 'k'));
  auto* lost = new std::string;
  lost->reserve(200);
  asm volatile("" : : "r"(lost) : "memory");
}
