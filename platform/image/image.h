#pragma once
// Decoded bitmaps: PNG, TIFF, JPEG and GIF files to 8-bit RGBA, top row first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::image {

struct Image {
  int width = 0;
  int height = 0;
  bool hasAlpha = false;       // the source carried alpha (an alpha channel or a transparency key)
  bool grey = false;           // the source was greyscale
  bool premultiplied = false;  // colour already multiplied by alpha
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, R G B A, top row first

  std::uint8_t* pixel(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* pixel(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// The largest picture accepted: bigger files are refused before their pixels are allocated.
inline constexpr int kMaxDimension = 16384;
inline constexpr long long kMaxPixels = 32LL * 1024 * 1024;

// Helper threads for prefetch(): a launch's pictures keep two busy beside the main thread.
inline constexpr int kPrefetchThreads = 2;

struct DecodeOptions {
  bool premultiply = false;  // hand back premultiplied alpha (what a bitmap context draws with)
  long long maxPixels = kMaxPixels;  // a smaller cap for a reader that needs one
};

// A picture that changes: an animated GIF's frames, each whole (composed
// over the ones before as the file says).
struct Animation {
  std::vector<Image> frames;
  std::vector<int> delaysMs;  // how long each frame shows
  int loops = 0;              // times the whole runs after the first; 0: for ever
};
// The most frames kept of one file; all frames together also stay within the pixel cap.
inline constexpr std::size_t kMaxFrames = 500;

// Decodes PNG, TIFF, JPEG or GIF bytes (a GIF's first frame), told apart by
// their signature. Empty on failure; `error` says why.
std::optional<Image> decode(const std::uint8_t* data, std::size_t size, const DecodeOptions& options = {},
                            std::string* error = nullptr);
std::optional<Image> load(const std::filesystem::path& path, const DecodeOptions& options = {},
                          std::string* error = nullptr);
// All frames of an animated GIF (options.maxPixels caps their sum; the frames
// past it are left out); any other picture as one frame.
std::optional<Animation> decodeAnimation(const std::uint8_t* data, std::size_t size, const DecodeOptions& options = {},
                                         std::string* error = nullptr);

// Starts decoding the files on helper threads, so that the load() of each with
// the same options later hands over what was decoded (or the same failure)
// instead of decoding it then. A load() of a file not reached yet decodes it
// itself. The threads can be started ahead, before the files are known;
// dropPrefetched() ends them and frees what nobody asked for.
void prefetch(const std::vector<std::filesystem::path>& paths, const DecodeOptions& options = {},
              int threads = kPrefetchThreads);
void startPrefetchThreads(int threads = kPrefetchThreads);
void dropPrefetched();

// In place, between straight and premultiplied alpha.
void premultiply(Image& image);
// The same for `count` R G B A pixels in place.
void premultiplyPixels(std::uint8_t* rgba, std::size_t count);
void unpremultiply(Image& image);

// Writers (a premultiplied image is converted first; without `hasAlpha` no alpha channel is
// written). False on failure.
bool writePng(const std::filesystem::path& path, const Image& image);
bool writeTiff(const std::filesystem::path& path, const Image& image);

}  // namespace platform::image
