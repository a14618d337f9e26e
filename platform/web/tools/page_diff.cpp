// page_diff A.png B.png [--tolerance N] [--diff OUT.png]
//
// Counts the pixels where two drawings of a page differ by more than N (32 by
// default) in any colour channel, over the area both cover. Prints
// "<differing> <total> <percent>%"; with --diff, writes an image that shows
// the first drawing faded with the differing pixels in red.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/image/image.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: page_diff A.png B.png [--tolerance N] [--diff OUT.png]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string first;
  std::string second;
  std::string diffPath;
  int tolerance = 32;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--tolerance" && i + 1 < argc) {
      tolerance = std::atoi(argv[++i]);
    } else if (arg == "--diff" && i + 1 < argc) {
      diffPath = argv[++i];
    } else if (first.empty()) {
      first = arg;
    } else if (second.empty()) {
      second = arg;
    } else {
      return usage();
    }
  }
  if (second.empty()) return usage();
  std::string error;
  auto a = platform::image::load(first, {}, &error);
  if (!a) {
    std::fprintf(stderr, "page_diff: %s: %s\n", first.c_str(), error.c_str());
    return 1;
  }
  auto b = platform::image::load(second, {}, &error);
  if (!b) {
    std::fprintf(stderr, "page_diff: %s: %s\n", second.c_str(), error.c_str());
    return 1;
  }
  int width = std::min(a->width, b->width);
  int height = std::min(a->height, b->height);
  platform::image::Image diff;
  diff.width = width;
  diff.height = height;
  diff.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  long long differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* pa = a->pixel(x, y);
      const std::uint8_t* pb = b->pixel(x, y);
      // Drawings are opaque; a transparent pixel counts as the white behind it.
      auto channel = [](const std::uint8_t* p, int c) { return (p[c] * p[3] + 255 * (255 - p[3])) / 255; };
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs |= std::abs(channel(pa, c) - channel(pb, c)) > tolerance;
      std::uint8_t* out = diff.pixel(x, y);
      if (differs) {
        ++differing;
        out[0] = 255, out[1] = 0, out[2] = 0;
      } else {
        int grey = (channel(pa, 0) + channel(pa, 1) + channel(pa, 2)) / 3;
        std::uint8_t faint = static_cast<std::uint8_t>(192 + grey / 4);
        out[0] = out[1] = out[2] = faint;
      }
      out[3] = 255;
    }
  }
  long long total = static_cast<long long>(width) * height;
  std::printf("%lld %lld %.1f%%\n", differing, total, total ? 100.0 * differing / total : 0.0);
  if (!diffPath.empty() && !platform::image::writePng(diffPath, diff)) {
    std::fprintf(stderr, "page_diff: cannot write %s\n", diffPath.c_str());
    return 1;
  }
  return 0;
}
