#pragma once
// A renderable mesh: material, client-side vertex arrays and drawing switches.

#include <cstdint>

#include "engine/math/Vec4f.h"

struct TextureGL;

// Flags bits.
enum : int {
  kMeshLighting = 1,
  kMeshCull = 2,
  kMeshDepthWrite = 4,
  kMeshDepthLess = 8,
  kMeshBlend = 16,
};

class RenMesh {
 public:
  RenMesh();
  ~RenMesh();
  RenMesh(const RenMesh&) = delete;
  RenMesh& operator=(const RenMesh&) = delete;

  int Flags = 15;
  Vec4f Diffuse{1, 1, 1, 1};
  Vec4f Ambient{1, 1, 1, 1};
  Vec4f Specular{1, 1, 1, 1};
  Vec4f Emit{0, 0, 0, 0};
  float Shine = 100.0f;
  Vec4f LightPos;  // kept per mesh, not read by drawing
  float* pVerts = nullptr;
  float* pNorms = nullptr;
  float* pRGBs = nullptr;
  float* pUVs = nullptr;
  std::uint16_t* pIdx = nullptr;
  float* pNormLines = nullptr;
  float normScale = 0.0f;
  int stride = 0;
  int vertOffset = 0;
  int normOffset = 0;
  int uvOffset = 0;
  int rgbOffset = 0;
  int Type = 4;
  int Count = 0;
  TextureGL* pTex = nullptr;  // not owned
  int BlendSrc = 1;
  int BlendDst = 0;

  // Frees the arrays (several may share one interleaved block).
  void FreeArrays();
};

// A surface of revolution about y from (height, radius, v) profile points, as separate
// triangles. Null inner pointers get new arrays; all three null only counts. Returns the vertex count.
int MakeLathe(const float* profile, int points, int segments, const float* uvRect, float** verts, float** norms,
              float** uvs);
