/*
 * Loads OpenGL ES 1.x 2D textures from two sources. PVR files have their header parsed and checked
 * against the bytes actually present before each mip level is uploaded. Decoded pictures are
 * padded to power-of-two sizes, shrunk by box averaging when needed, and packed as RGB565 or
 * premultiplied RGBA. Both paths end in a TextureGL record holding the GL name, sizes, level count
 * and the share of the texture the picture covers. All GL calls need a current context, and the
 * helpers act on whatever texture is bound at the time they run.
 */
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/texture/TextureGL.h"
#include "platform/foundation/log.h"

namespace {

// Loader settings, fixed in this program.
constexpr bool kKeepPixelCopies = false;
constexpr float kLodBias = 0.0f;
float gMaxAnisotropy = 1.0f;  // clamped to the device on each upload

// Matches whole tokens in the space-separated extension list: a hit must start the string or
// follow a space, and must end at a space or the terminator, so GL_EXT_foo is not found inside
// GL_EXT_foobar. A null list counts as absent.
bool hasExtension(const char* name) {
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!ext) return false;
  std::size_t n = std::strlen(name);
  for (const char* p = std::strstr(ext, name); p; p = std::strstr(p + 1, name))
    if ((p == ext || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// Acts on the texture already bound. Both axes clamp to the edge, so sampling near one edge never
// wraps to the opposite one.
void setFilters(int mipLevels) {
  if (mipLevels > 1) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void applyAnisotropy() {
  if (!hasExtension("GL_EXT_texture_filter_anisotropic")) return;
  GLfloat deviceMax = 1.0f;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &deviceMax);
  // Since gMaxAnisotropy starts at 1.0 and the min can only lower it, the value sent stays 1.0;
  // for a device reporting 16, min(1, 16) = 1.
  gMaxAnisotropy = std::max(1.0f, std::min(gMaxAnisotropy, deviceMax));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, gMaxAnisotropy);
}

// Read before a texture is created so the caller's binding can be put back afterwards.
GLuint boundTexture() {
  GLint name = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  return static_cast<GLuint>(name);
}

void drainGlErrors() {
  // Clears at most 16 pending errors, so the glGetError checks after the bind and the uploads see
  // only their own errors.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// GL format, type and bits a pixel of the uncompressed PVR types; false for the rest.
bool uncompressedUpload(std::uint32_t type, GLenum& format, GLenum& glType, std::uint32_t& bits) {
  // The bits value must match the header's bits per pixel and sizes each level; 8888 gives 32
  // bits, so a 4x4 level is 64 bytes.
  switch (type) {
    case kPVRType4444: format = GL_RGBA, glType = GL_UNSIGNED_SHORT_4_4_4_4, bits = 16; return true;
    case kPVRType5551: format = GL_RGBA, glType = GL_UNSIGNED_SHORT_5_5_5_1, bits = 16; return true;
    case kPVRType8888: format = GL_RGBA, glType = GL_UNSIGNED_BYTE, bits = 32; return true;
    case kPVRType565: format = GL_RGB, glType = GL_UNSIGNED_SHORT_5_6_5, bits = 16; return true;
    case kPVRType888: format = GL_RGB, glType = GL_UNSIGNED_BYTE, bits = 24; return true;
    case kPVRTypeI8: format = GL_LUMINANCE, glType = GL_UNSIGNED_BYTE, bits = 8; return true;
    case kPVRTypeAI88: format = GL_LUMINANCE_ALPHA, glType = GL_UNSIGNED_BYTE, bits = 16; return true;
    default: return false;
  }
}

// Little-endian regardless of host order: bytes 34 12 00 00 give 0x1234.
std::uint32_t readWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Joined to each resource file name by plain concatenation, so it must carry its own trailing
// separator.
std::string gReadPath;

}  // namespace

// ---- CPVRTResourceFile ----

void CPVRTResourceFile::SetReadPath(const std::string& prefix) { gReadPath = prefix; }
const std::string& CPVRTResourceFile::GetReadPath() { return gReadPath; }

// Reads the whole file into a new buffer with one zero byte after the data; m_Size does not count
// that byte. A missing file, a failed seek, a size of 0x7fffffff or more, or a short read leaves
// the object closed with no buffer.
CPVRTResourceFile::CPVRTResourceFile(const char* fileName) {
  std::string full = gReadPath + (fileName ? fileName : "");
  std::FILE* f = std::fopen(full.c_str(), "rb");
  if (!f) return;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size >= 0 && size < 0x7fffffffL && std::fseek(f, 0, SEEK_SET) == 0) {
      m_pData = new char[static_cast<std::size_t>(size) + 1];
      std::size_t got = std::fread(m_pData, 1, static_cast<std::size_t>(size), f);
      if (got == static_cast<std::size_t>(size)) {
        m_pData[size] = 0;
        m_Size = static_cast<std::uint32_t>(size);
        m_bOpen = 1;
      } else {
        delete[] m_pData;
        m_pData = nullptr;
      }
    }
  }
  std::fclose(f);
}

CPVRTResourceFile::~CPVRTResourceFile() { Close(); }

// Frees the buffer only when this object read it; memory files keep theirs. Every field is reset,
// so a later call, such as the destructor's, frees nothing twice.
void CPVRTResourceFile::Close() {
  if (m_bOpen && !m_bMemoryFile) delete[] m_pData;
  m_pData = nullptr;
  m_Size = 0;
  m_bOpen = 0;
  m_bMemoryFile = 0;
}

// ---- PVR ----

std::uint64_t PVRLevelSize(std::uint32_t pixelType, std::uint32_t w, std::uint32_t h, std::uint32_t bits) {
  // PVRTC levels are padded to a minimum area before sizing: a 4x4 PVRTC4 level counts as 8x8 at 4
  // bits, which is 32 bytes. Other levels round up to whole bytes: 3x3 at 24 bits gives (216 + 7)
  // / 8 = 27. The 64-bit math keeps w*h*bits from wrapping.
  std::uint64_t W = w, H = h;
  if (pixelType == kPVRTypePVRTC2) {
    W = std::max<std::uint64_t>(W, 16);
    H = std::max<std::uint64_t>(H, 8);
  } else if (pixelType == kPVRTypePVRTC4) {
    W = std::max<std::uint64_t>(W, 8);
    H = std::max<std::uint64_t>(H, 8);
  }
  return (W * H * bits + 7) / 8;
}

// Returns 0 on any refusal. Otherwise it returns the header flags with the top bit set, so success
// is nonzero even when the flags are 0. Pixels come from pixelData when it is given, else from
// just after the header. On success the new texture stays bound.
unsigned LoadPartialTextureFromPointer(PixelCopyHolder* holder, const void* bytes, std::size_t size,
                                       const void* pixelData, std::size_t pixelDataSize, int firstLevel,
                                       GLuint* texName, PVRTextureHeader* headerOut) {
  (void)holder;  // no kept copies in this program
  const auto* file = static_cast<const std::uint8_t*>(bytes);
  if (!file || size < 4) {
    platform::printOut("LoadPartialTextureFromPointer failed: not a valid pvr. \n");
    return 0;
  }
  PVRTextureHeader h{};
  h.headerSize = readWord(file);
  if (h.headerSize != 52 && h.headerSize != 44) {
    platform::printOut("LoadPartialTextureFromPointer failed: not a valid pvr. \n");
    return 0;
  }
  if (size < h.headerSize) {
    platform::printOut("LoadPartialTextureFromPointer failed: file shorter than its header. \n");
    return 0;
  }
  std::uint32_t* words = &h.headerSize;
  // Fills the header's following 32-bit fields in order: 12 more words for a 52-byte header, or 10
  // for a 44-byte one, whose surface count stays 0.
  for (std::uint32_t i = 1; i < h.headerSize / 4; ++i) words[i] = readWord(file + 4 * i);
  std::uint32_t surfaces = 0;
  if (h.headerSize == 52) {
    surfaces = h.numSurfaces;
  } else {
    platform::printOut(
        "LoadPartialTextureFromPointer warning: this is an old pvr - you can use PVRTexTool to update its "
        "header.\n");
  }
  if (surfaces == 0) surfaces = (h.flags & kPVRFlagCubeMap) ? 6 : 1;

  const std::uint32_t type = h.flags & kPVRTypeMask;
  const bool pvrtc = type == kPVRTypePVRTC2 || type == kPVRTypePVRTC4;
  // Only PVRTC data may be twiddled; other types are uploaded row by row as stored.
  if ((h.flags & kPVRFlagTwiddled) && !pvrtc) {
    platform::printOut("LoadPartialTextureFromPointer failed: texture should be untwiddled. \n");
    return 0;
  }
  GLenum format = 0, glType = 0, compressed = 0;
  std::uint32_t bits = 0;
  if (type == kPVRType555) {
    platform::printOut("LoadPartialTextureFromPointer failed: pixel type OGL_RGB_555 not supported. \n");
    return 0;
  } else if (pvrtc) {
    bits = type == kPVRTypePVRTC2 ? 2 : 4;
    if (type == kPVRTypePVRTC2)
      compressed = h.alphaMask ? GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG : GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG;
    else
      compressed = h.alphaMask ? GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG : GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG;
  } else if (!uncompressedUpload(type, format, glType, bits)) {
    platform::printOut("LoadPartialTextureFromPointer failed: pixel type not supported. \n");
    return 0;
  }

  // The header's own sizes are not trusted: they must agree with the pixel type and the bytes there are.
  std::uint32_t longest = std::max(h.width, h.height);
  // Counts the levels from the longer side down to 1: a side of 256 gives 9.
  std::uint32_t chain = 1;
  while (longest > 1) longest /= 2, ++chain;
  // The count means nothing without the flag; with it, a count past the chain is refused (without wrapping).
  const std::uint32_t levels = !(h.flags & kPVRFlagMipMaps) ? 1 : h.mipMapCount < chain ? h.mipMapCount + 1 : chain + 1;
  // With a chain of 9, a count of 8 gives 9 levels and passes, while 9 or more gives 10 and is
  // refused here.
  if (h.width == 0 || h.height == 0 || h.bitsPerPixel != bits || levels > chain || surfaces > 6) {
    platform::printOut("LoadPartialTextureFromPointer failed: not a valid pvr. \n");
    return 0;
  }
  // Surface s starts s * dataSize bytes in, and each surface holds its levels back to back.
  const std::uint8_t* base = pixelData ? static_cast<const std::uint8_t*>(pixelData) : file + h.headerSize;
  const std::uint64_t available = pixelData ? pixelDataSize : size - h.headerSize;
  std::uint64_t perSurface = 0;
  {
    std::uint32_t w = h.width, hh = h.height;
    for (std::uint32_t l = 0; l < levels; ++l) {
      perSurface += PVRLevelSize(type, w, hh, bits);
      // A side above 3 halves and any smaller side drops to 1: 8 goes 8, 4, 2, 1.
      w = w > 3 ? w / 2 : 1;
      hh = hh > 3 ? hh / 2 : 1;
    }
  }
  // The surfaces before the last are covered by the stride, and only the last must hold all its
  // level bytes: 6 surfaces need 5 * dataSize + perSurface bytes.
  if (static_cast<std::uint64_t>(surfaces - 1) * h.dataSize + perSurface > available) {
    platform::printOut("LoadPartialTextureFromPointer failed: pvr data shorter than its header says. \n");
    return 0;
  }
  // Checked after parsing, so a malformed file is reported as such even where PVRTC is missing.
  if (pvrtc && !hasExtension("GL_IMG_texture_compression_pvrtc")) {
    platform::printOut("LoadPartialTextureFromPointer failed: PVRTC compressed textures are not supported here. \n");
    return 0;
  }

  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  drainGlErrors();
  GLuint name = 0;
  glGenTextures(1, &name);
  // The name already exists at this point, so it is deleted again before returning.
  if (h.flags & kPVRFlagCubeMap) {
    glDeleteTextures(1, &name);
    platform::printOut("LoadPartialTextureFromPointer failed: cube map textures are not available in OGLES1.x. \n");
    return 0;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    platform::printOut("LoadPartialTextureFromPointer failed: glBindTexture() failed. \n");
    return 0;
  }
  for (std::uint32_t s = 0; s < surfaces; ++s) {
    const std::uint8_t* data = base + static_cast<std::uint64_t>(s) * h.dataSize;
    std::uint32_t w = h.width, hh = h.height;
    for (std::uint32_t level = 0; level < levels; ++level) {
      std::uint64_t levelSize = PVRLevelSize(type, w, hh, bits);
      // Levels below firstLevel are skipped, but their bytes still advance data. Level L lands at
      // GL level L - firstLevel, so with firstLevel 1 the file's second level becomes level 0.
      if (static_cast<int>(level) >= firstLevel) {
        GLint target = static_cast<GLint>(level) - firstLevel;
        if (pvrtc)
          glCompressedTexImage2D(GL_TEXTURE_2D, target, compressed, static_cast<GLsizei>(w),
                                 static_cast<GLsizei>(hh), 0, static_cast<GLsizei>(levelSize), data);
        else
          glTexImage2D(GL_TEXTURE_2D, target, static_cast<GLint>(format), static_cast<GLsizei>(w),
                       static_cast<GLsizei>(hh), 0, format, glType, data);
        // Any upload error deletes the texture, so no partly filled name is handed out.
        if (glGetError() != GL_NO_ERROR) {
          glDeleteTextures(1, &name);
          platform::printOut("LoadPartialTextureFromPointer failed: glBindTexture() failed. \n");
          return 0;
        }
      }
      data += levelSize;
      w = w > 3 ? w / 2 : 1;
      hh = hh > 3 ? hh / 2 : 1;
    }
  }
  if (texName) *texName = name;
  if (headerOut) {
    *headerOut = h;
    // The tag is written as the four characters, and the surface count is the one actually used,
    // including the one-surface and cube-map defaults.
    std::memcpy(&headerOut->pvrTag, "PVR!", 4);
    headerOut->numSurfaces = surfaces;
    headerOut->mipMapCount = levels - 1;  // the levels loaded below the first
  }
  return h.flags | 0x80000000u;
}

// The read path prefix applies to path. The file buffer is freed on return, after the uploads have
// copied the pixels into GL.
unsigned LoadTextureFromPVRFile(PixelCopyHolder* holder, const char* path, const void* pixelData, int firstLevel,
                                GLuint* texName, PVRTextureHeader* headerOut) {
  CPVRTResourceFile file(path);
  if (!file.IsOpen()) return 0;
  return LoadPartialTextureFromPointer(holder, file.DataPtr(), file.Size(), pixelData, 0, firstLevel, texName,
                                       headerOut);
}

// ---- pictures ----

int PowerOfTwoAtLeast(int n) {
  // Negatives give 0, and 0 or 1 come back unchanged. A power of two is returned as is; anything
  // else gives the next power up, capped at 1 << 30, so 600 gives 1024.
  if (n <= 1) return n < 0 ? 0 : n;
  if ((n & (n - 1)) == 0) return n;
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

void SetImageSize(TextureGL* tex, int imageWidth, int imageHeight) {
  if (!tex) return;
  tex->imageWidth = imageWidth;
  tex->imageHeight = imageHeight;
  // maxS and maxT are the largest texture coordinates that still fall on the picture: 750 of 1024
  // gives about 0.732. The texture's width and height must already be nonzero.
  tex->maxS = static_cast<float>(imageWidth) / static_cast<float>(tex->width);
  tex->maxT = static_cast<float>(imageHeight) / static_cast<float>(tex->height);
}

TextureGL* CreateTextureFromPixels(const void* pixels, int width, int height, int levels, GLenum format,
                                   GLenum type) {
  GLuint previous = boundTexture();
  // Levels below 1 ask GL to build the mip chain, and the count is then worked out from the sizes:
  // 256x64 gives 9.
  const bool generate = levels < 1;
  if (generate) {
    levels = 1;
    for (int w = width, h = height; w > 1 || h > 1; w /= 2, h /= 2) ++levels;
  }
  auto* tex = new TextureGL;
  tex->width = tex->imageWidth = width;
  tex->height = tex->imageHeight = height;
  tex->mipLevels = levels;
  tex->maxS = tex->maxT = 1.0f;
  tex->lodBias = kLodBias;
  tex->glFormat = static_cast<std::int32_t>(format);
  tex->glType = static_cast<std::int32_t>(type);
  glGenTextures(1, &tex->texName);
  glBindTexture(GL_TEXTURE_2D, tex->texName);
  // Set before the upload so that GL builds the chain from this level 0 image.
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, generate ? GL_TRUE : GL_FALSE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, type, pixels);
  setFilters(tex->mipLevels);
  applyAnisotropy();
  glBindTexture(GL_TEXTURE_2D, previous);
  return tex;
}

TextureGL* CreateTextureFromCGImage(const platform::image::Image* image, float scale, int texWidth, int texHeight,
                                    int mipmaps) {
  if (!image || image->rgba.empty() || texWidth <= 0 || texHeight <= 0) return nullptr;
  // Shrinking by 1/step: each texel is the mean of a step x step block of the picture.
  int step = 1;
  while (step < 1 << 14 && static_cast<float>(step) * scale < 0.999f) step *= 2;
  const bool alpha = image->hasAlpha;
  const std::size_t texels = static_cast<std::size_t>(texWidth) * texHeight;
  // step is the smallest power of two with step * scale at least 0.999, so scale 0.5 gives 2. Only
  // outW x outH texels get picture data, and the rest of the texture is zero.
  const int outW = std::min(texWidth, image->width / step);
  const int outH = std::min(texHeight, image->height / step);
  // 0 asks CreateTextureFromPixels for a generated mip chain.
  const int levels = mipmaps ? 0 : 1;
  if (step == 1) {
    // Texel for pixel: rows copied (or packed) straight, each byte written once.
    if (!alpha) {
      // Zero-filled, so the padding is black. The 565 pack keeps the top 5, 6 and 5 bits: (255,
      // 128, 0) gives 0xFC00.
      std::vector<std::uint16_t> rgb565(texels);
      for (int y = 0; y < outH; ++y) {
        const std::uint8_t* p = image->pixel(0, y);
        std::uint16_t* o = &rgb565[static_cast<std::size_t>(y) * texWidth];
        for (int x = 0; x < outW; ++x, p += 4)
          o[x] = static_cast<std::uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
      }
      return CreateTextureFromPixels(rgb565.data(), texWidth, texHeight, levels, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(texWidth) * 4, used = static_cast<std::size_t>(outW) * 4;
    // Not zero-filled, so each row's tail and the rows below outH are cleared by the memsets.
    std::unique_ptr<std::uint8_t[]> rgba(new std::uint8_t[texels * 4]);
    for (int y = 0; y < outH; ++y) {
      std::uint8_t* row = rgba.get() + static_cast<std::size_t>(y) * rowBytes;
      std::memcpy(row, image->pixel(0, y), used);
      // A bitmap context holds premultiplied colour.
      if (!image->premultiplied) platform::image::premultiplyPixels(row, static_cast<std::size_t>(outW));
      std::memset(row + used, 0, rowBytes - used);
    }
    std::memset(rgba.get() + static_cast<std::size_t>(outH) * rowBytes, 0,
                static_cast<std::size_t>(texHeight - outH) * rowBytes);
    return CreateTextureFromPixels(rgba.get(), texWidth, texHeight, levels, GL_RGBA, GL_UNSIGNED_BYTE);
  }
  std::vector<std::uint8_t> rgba(texels * 4, 0);
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < step; ++dy)
        for (int dx = 0; dx < step; ++dx) {
          const std::uint8_t* p = image->pixel(x * step + dx, y * step + dy);
          // Unpremultiplied colour is scaled by alpha with rounding: 200 at alpha 128 becomes
          // (25600 + 127) / 255 = 100.
          unsigned a = p[3];
          for (int c = 0; c < 3; ++c)
            // A bitmap context holds premultiplied colour.
            sum[c] += (alpha && !image->premultiplied) ? (p[c] * a + 127) / 255 : p[c];
          sum[3] += alpha ? a : 255;
        }
      std::uint8_t* o = &rgba[(static_cast<std::size_t>(y) * texWidth + x) * 4];
      // The division truncates: alphas 255, 255, 0 and 0 in a 2x2 block give 127.
      for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>(sum[c] / (step * step));
    }
  if (alpha) return CreateTextureFromPixels(rgba.data(), texWidth, texHeight, levels, GL_RGBA, GL_UNSIGNED_BYTE);
  std::vector<std::uint16_t> rgb565(texels);
  for (std::size_t i = 0; i < texels; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    rgb565[i] = static_cast<std::uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
  }
  return CreateTextureFromPixels(rgb565.data(), texWidth, texHeight, levels, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
}

TextureGL* CreateTextureFromUIImage(const platform::image::Image* image, int mipmaps) {
  if (!image || image->rgba.empty() || image->width <= 0 || image->height <= 0) return nullptr;
  int picW = image->width, picH = image->height;
  int texW = PowerOfTwoAtLeast(picW), texH = PowerOfTwoAtLeast(picH);
  float scale = 1.0f;
  // Halves the texture and picture sizes together until both texture sides fit in 1024. A 1500x800
  // picture pads to 2048x1024 and becomes a 1024x512 texture holding 750x400 at scale 0.5.
  while (texW > 1024 || texH > 1024) {
    texW /= 2;
    texH /= 2;
    picW /= 2;
    picH /= 2;
    scale *= 0.5f;
  }
  TextureGL* tex = CreateTextureFromCGImage(image, scale, texW, texH, mipmaps);
  // Records the shrunk picture size, so that maxS and maxT cover just the picture.
  if (tex) SetImageSize(tex, picW, picH);
  return tex;
}

TextureGL* LoadTextureFromPath(const std::optional<std::string>& path, int mipmaps) {
  if (!path) return nullptr;
  const std::string& p = *path;
  // The suffix test is case-sensitive; any other path goes to the picture decoder.
  if (p.size() >= 4 && p.compare(p.size() - 4, 4, ".pvr") == 0) {
    std::string c = p.substr(0, 2047);
    // The loader leaves the new texture bound, so the filters below land on it. The caller's
    // binding is put back afterwards.
    GLuint previous = boundTexture();
    PixelCopyHolder holder;
    GLuint name = 0;
    PVRTextureHeader header{};
    TextureGL* tex = nullptr;
    if (LoadTextureFromPVRFile(&holder, c.c_str(), nullptr, 0, &name, &header)) {
      tex = new TextureGL;
      tex->texName = name;
      tex->width = tex->imageWidth = static_cast<std::int32_t>(header.width);
      tex->height = tex->imageHeight = static_cast<std::int32_t>(header.height);
      // The loader stored mipMapCount as levels minus one, so this is the uploaded level count.
      tex->mipLevels = static_cast<std::int32_t>(header.mipMapCount) + 1;
      tex->maxS = tex->maxT = 1.0f;
      tex->lodBias = kLodBias;
      GLenum format = 0, type = 0;
      std::uint32_t bits = 0;
      // Only uncompressed types have a format and type to record.
      if (uncompressedUpload(header.flags & kPVRTypeMask, format, type, bits)) {
        tex->glFormat = static_cast<std::int32_t>(format);
        tex->glType = static_cast<std::int32_t>(type);
      }
      setFilters(tex->mipLevels);
      applyAnisotropy();
    }
    glBindTexture(GL_TEXTURE_2D, previous);
    delete[] holder.data;
    return tex;
  }
  auto image = platform::image::load(p, {.premultiply = true});
  if (!image) return nullptr;
  return CreateTextureFromUIImage(&*image, mipmaps);
}

void BindTexture(const TextureGL* tex) {
  if (!tex) return;
  glBindTexture(GL_TEXTURE_2D, tex->texName);
  // Looked up on the first call only. The bias goes to the texture environment rather than the
  // texture, so it is set again on every bind.
  static const bool lodBias = hasExtension("GL_EXT_texture_lod_bias");
  if (lodBias) glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, tex->lodBias);
}

// Zeroes the name and the pointer after freeing them, so a second call deletes nothing.
void DestroyTexture(TextureGL* tex) {
  if (!tex) return;
  if (tex->texName != 0) glDeleteTextures(1, &tex->texName);
  tex->texName = 0;
  delete[] tex->pixels;
  tex->pixels = nullptr;
  (void)kKeepPixelCopies;
}
