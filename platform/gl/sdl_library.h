#pragma once
// SDL, for the window and its events, is loaded when a window is first
// wanted: a headless run never maps it, nor the display, input and
// sound-server libraries it pulls in. Every SDL call goes through this table.

#include <SDL.h>

namespace platform::sdl {

#define BOWLING_SDL_FUNCTIONS(X)                                                                        \
  X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_GL_CreateContext) X(SDL_GL_DeleteContext)           \
  X(SDL_GL_GetCurrentContext) X(SDL_GL_GetDrawableSize) X(SDL_GL_GetProcAddress) X(SDL_GL_MakeCurrent) \
  X(SDL_GL_SetAttribute) X(SDL_GL_SetSwapInterval) X(SDL_GL_SwapWindow) X(SDL_GetError)               \
  X(SDL_GetWindowID) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_SetHint) X(SDL_PollEvent)        \
  X(SDL_GetDisplayUsableBounds) X(SDL_GetWindowBordersSize) X(SDL_GetWindowSize) X(SDL_SetWindowSize)  \
  X(SDL_SetWindowPosition) X(SDL_SetWindowMinimumSize) X(SDL_ShowWindow) X(SDL_GetWindowFromID)          \
  X(SDL_PumpEvents) X(SDL_HideWindow)

struct Library {
#define BOWLING_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  BOWLING_SDL_FUNCTIONS(BOWLING_SDL_MEMBER)
#undef BOWLING_SDL_MEMBER
};

// Loaded on the first call and kept; null (with `error` set) when SDL cannot
// be loaded or lacks one of the functions.
const Library* library(const char** error = nullptr);

}  // namespace platform::sdl
