#pragma once
// The 2D set-up the stage expects after the lane scene has drawn in 3D.

// Projection: a portrait orthographic view x 0..320, y 0..480, z 0.1..1000
// (turned by 0 degrees); model-view: identity. Leaves model-view current.
void Reset2DProjection();
