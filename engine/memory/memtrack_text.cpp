// Text helpers of the memory manager; no allocation here.

#include <cstdio>

#include "engine/memory/memtrack.h"

// Maps an allocation type number to its name from the nine-entry table; any number past the table,
// such as 99, gives "Unknown".
const char* m_allocationTypeName(unsigned int type) {
  static const char* const names[] = {"Unknown", "new", "new[]", "malloc", "calloc",
                                      "realloc", "delete", "delete[]", "free"};
  return type < sizeof names / sizeof names[0] ? names[type] : names[0];
}

// Right-aligns the comma-grouped size in ten columns and adds a scale: 1024 or less stays in
// bytes, up to 1048576 is shown in K, and anything larger in M. So 1048576 prints " 1,048,576
// (1024.00K)".
void m_sizeText(std::size_t size, char* out, std::size_t outSize) {
  // Digits with a comma before each group of three from the right.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%zu", size);
  char grouped[48];
  std::size_t n = 0;
  std::size_t len = 0;
  while (digits[len]) ++len;
  for (std::size_t i = 0; i < len; ++i) {
    grouped[n++] = digits[i];
    const std::size_t left = len - 1 - i;
    // A comma goes wherever a nonzero multiple of three digits is still to come: for 1234567 the
    // commas follow "1" and "4", giving "1,234,567".
    if (left > 0 && left % 3 == 0) grouped[n++] = ',';
  }
  grouped[n] = '\0';
  if (size > 1048576) {
    std::snprintf(out, outSize, "%10s (%7.2fM)", grouped, static_cast<double>(size) / 1048576.0);
  } else if (size <= 1024) {
    std::snprintf(out, outSize, "%10s bytes     ", grouped);
  } else {
    std::snprintf(out, outSize, "%10s (%7.2fK)", grouped, static_cast<double>(size) / 1024.0);
  }
}
