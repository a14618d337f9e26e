#pragma once
// Between our RGBA pictures and cairo's ARGB32 surfaces (native-endian 32-bit
// pixels, colour premultiplied by alpha), for code that draws pictures with
// cairo or reads back what cairo drew.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "platform/image/image.h"

namespace platform::image {

// A new ARGB32 surface holding the picture; straight colour is premultiplied
// on the way. Null when the picture is empty or short of pixels, or cairo
// cannot make the surface. The caller destroys it.
cairo_surface_t* cairoSurfaceFromImage(const Image& picture);

// The R G B A bytes (premultiplied, top row first, rows tight) of an ARGB32
// image surface; flushed first.
std::vector<std::uint8_t> rgbaFromCairoSurface(cairo_surface_t* surface);

}  // namespace platform::image
