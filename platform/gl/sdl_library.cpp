/*
 * Loads the SDL2 shared library at run time, once per process, and fills a static Library with
 * each function that BOWLING_SDL_FUNCTIONS lists. Callers get that table, or nullptr and the
 * reason.
 */
#include "platform/gl/sdl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace platform::sdl {

const Library* library(const char** error) {
  static Library lib;
  static const Library* loaded = nullptr;
  static std::string why;
  static std::once_flag once;
  // call_once runs the load a single time even when threads race; a failure is remembered, and
  // later calls return nullptr without trying again.
  std::call_once(once, [] {
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      why = std::string("SDL cannot be loaded: ") + (e ? e : "not found");
      return;
    }
// Stops at the first missing symbol and names it, leaving loaded null so a partial table is never
// handed out.
#define BOWLING_SDL_LOAD(name)                                               \
  lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name));     \
  if (!lib.name) {                                                           \
    why = "SDL lacks " #name;                                                \
    return;                                                                  \
  }
    BOWLING_SDL_FUNCTIONS(BOWLING_SDL_LOAD)
#undef BOWLING_SDL_LOAD
    loaded = &lib;
  });
  // The reason lives in a static string, so the pointer stays valid for the rest of the run.
  if (!loaded && error) *error = why.c_str();
  return loaded;
}

}  // namespace platform::sdl
