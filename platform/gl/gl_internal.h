#pragma once
// Shared between the surface backends.

#include <atomic>
#include <mutex>
#include <type_traits>

#include "platform/foundation/log.h"
#include "platform/gl/surface.h"

namespace platform::gl {

// Fills ext() once from a backend's procedure lookup.
void loadExtensions(void* (*lookup)(const char*));

}  // namespace platform::gl
