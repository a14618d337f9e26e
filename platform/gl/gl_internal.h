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

// Gives back the resident pages of the loaded libraries' relocation tables,
// which the loader has finished with: called once the GL driver is loaded.
void releaseRelocationTables();

}  // namespace platform::gl
