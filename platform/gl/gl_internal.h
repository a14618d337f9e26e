#pragma once
// Shared between the surface backends.

#include <atomic>
#include <mutex>
#include <type_traits>

#include <cstdio>
#include "platform/gl/surface.h"

namespace platform::gl {

// Diagnostics of the GL layer go to standard error.
#define PLATFORM_GL_DIAG(...) (std::fprintf(stderr, "[gl] " __VA_ARGS__), std::fputc('\n', stderr))

// Fills ext() once from a backend's procedure lookup.
void loadExtensions(void* (*lookup)(const char*));

}  // namespace platform::gl
