#pragma once
// The blur of shadows, on an alpha mask: for pages' shadows and for controls
// that draw a blurred shadow of their own.

#include <cairo.h>

namespace platform::web {

// How far a blur of `blur` pixels reaches past what it blurs.
int blurReach(double blur);
// Blurs an A8 mask in place: a Gaussian of half the blur as its deviation,
// made of three box blurs a side (as browsers do). What it blurs must lie
// blurReach(blur) inside the mask's edges.
void blurAlphaMask(cairo_surface_t* mask, double blur);

}  // namespace platform::web
