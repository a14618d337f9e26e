/*
 * Frees a mesh's arrays and builds lathe geometry. MakeLathe sweeps a profile of (height, radius,
 * v) points around the y axis into separate, unindexed triangles. It works in three steps: it
 * returns the count early when no outputs are asked for, it allocates only the arrays whose inner
 * pointer is null, and it fills them through one shared cursor. A caller can therefore ask for the
 * count first and pass its own arrays of that size.
 */
#include "engine/lane/RenMesh.h"

#include <cmath>

// Set runs before Normalize through the comma operator.
RenMesh::RenMesh() { LightPos.Set(1, 4, -2, 0), LightPos.Normalize(1.0f); }

RenMesh::~RenMesh() { FreeArrays(); }

void RenMesh::FreeArrays() {
  // Interleaved meshes point several fields at one block: free each block once.
  float* blocks[] = {pVerts, pNorms, pRGBs, pUVs, pNormLines};
  for (int i = 0; i < 5; ++i) {
    bool seen = false;
    // Each block is compared with earlier slots only; when pVerts, pNorms and pUVs share one
    // block, it is deleted once through slot 0.
    for (int j = 0; j < i; ++j) seen = seen || blocks[j] == blocks[i];
    if (!seen) delete[] blocks[i];
  }
  delete[] pIdx;
  // Nulling lets the destructor call this again after an explicit free without deleting twice.
  pVerts = pNorms = pRGBs = pUVs = pNormLines = nullptr;
  pIdx = nullptr;
}

int MakeLathe(const float* profile, int points, int segments, const float* uvRect, float** verts, float** norms,
              float** uvs) {
  if (!profile || points < 3 || segments < 1) return 0;
  if (segments > 32) segments = 32;
  // There is one triangle per segment in each of the two pole bands and two in each of the
  // points-3 middle bands. For example, 5 points and 8 segments give 8*6*3 = 144 vertices.
  const int count = segments * (2 * points - 4) * 3;
  if (!verts && !norms && !uvs) return count;
  // An array the caller passes in must already hold count*3 floats (count*2 for texture
  // coordinates).
  if (verts && !*verts) *verts = new float[count * 3];
  if (norms && !*norms) *norms = new float[count * 3];
  if (uvs && !*uvs) *uvs = new float[count * 2];
  float* V = verts ? *verts : nullptr;
  float* N = norms ? *norms : nullptr;
  float* T = uvs ? *uvs : nullptr;

  const float twoPi = 6.2831853f;
  // The first and last points are forced to radius 0, so the ends close at poles whatever the
  // profile holds.
  auto radius = [&](int j) { return (j == 0 || j == points - 1) ? 0.0f : profile[j * 3 + 1]; };
  auto height = [&](int j) { return profile[j * 3]; };
  // Smooth normal in the (radial, up) plane from the profile's slope; poles point straight up or down.
  auto profileNormal = [&](int j, float& nr, float& ny) {
    if (j == 0) {
      nr = 0, ny = 1;
      return;
    }
    if (j == points - 1) {
      nr = 0, ny = -1;
      return;
    }
    // The central difference across neighbours is turned 90 degrees into (-dh, dr). With dh = -1
    // and dr = 0 this gives (1, 0), pointing straight out.
    float dr = radius(j + 1) - radius(j - 1);
    float dh = height(j + 1) - height(j - 1);
    nr = -dh;
    ny = dr;
    float l = std::sqrt(nr * nr + ny * ny);
    if (l > 0) nr /= l, ny /= l;
  };
  int out = 0;
  auto emit = [&](int j, int k) {
    // k equal to segments repeats the k = 0 position but takes u up to uvRect[2].
    float a = twoPi * static_cast<float>(k) / static_cast<float>(segments);
    float s = std::sin(a), c = std::cos(a), r = radius(j);
    if (V) V[out * 3] = r * s, V[out * 3 + 1] = height(j), V[out * 3 + 2] = r * c;
    if (N) {
      float nr, ny;
      profileNormal(j, nr, ny);
      N[out * 3] = nr * s, N[out * 3 + 1] = ny, N[out * 3 + 2] = nr * c;
    }
    if (T) {
      T[out * 2] = uvRect[0] + static_cast<float>(k) / static_cast<float>(segments) * (uvRect[2] - uvRect[0]);
      T[out * 2 + 1] = uvRect[1] + profile[j * 3 + 2] * (uvRect[3] - uvRect[1]);
    }
    ++out;
  };
  // Bands from the first point to the last; triangles wind counter-clockwise seen from outside.
  for (int j = 0; j + 1 < points; ++j)
    for (int k = 0; k < segments; ++k) {
      // Only one triangle per segment is needed where a pole closes the band.
      if (j == 0) {
        emit(j, k), emit(j + 1, k), emit(j + 1, k + 1);
      } else if (j + 1 == points - 1) {
        emit(j, k), emit(j + 1, k), emit(j, k + 1);
      } else {
        // The middle band's quad is split into two triangles.
        emit(j, k), emit(j + 1, k), emit(j, k + 1);
        emit(j, k + 1), emit(j + 1, k), emit(j + 1, k + 1);
      }
    }
  return out;
}
