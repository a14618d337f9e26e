#pragma once
// Engine code notes the owner of its next `new` for the debugging memory
// manager. The manager is only linked into the program (never into the engine
// library or the sanitizer build), so the hook is weak and skipped when absent.

extern "C++" void m_noteOwner(const char* file, int line, const char* function) __attribute__((weak));

#define MEMTRACK_NOTE_OWNER()                                  \
  do {                                                         \
    if (&m_noteOwner != nullptr) m_noteOwner(__FILE__, __LINE__, __func__); \
  } while (0)
