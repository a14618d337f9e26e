#pragma once
// The fixed-function state the stage's sprites are drawn in, set every frame.

// Depth test off; projection by orientation (0: orthographic x 0..stageRight,
// y 0..stageBottom, z -1..1; 1 and 2: turned 90 or -90 degrees about z, then
// x 0..stageRight, y 160..stageBottom + 160; any other value: identity);
// model-view identity; premultiplied blending; 2D textures replacing the
// colour; vertex and texture-coordinate arrays on.
void SetStageGLState(int orientation, float stageRight, float stageBottom);
