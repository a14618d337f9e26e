// The Lumen ad SDK's browser buttons: back and forward triangles, opaque
// white and, for disabled buttons, translucent, each 8 x 10 pixels as a
// palette PNG with transparency. The SDK carries the same pictures in its
// code (LMResources); its tests check them against these.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/gen/art.h"
#include "bundle/gen/generator.h"

namespace {

void be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The canvas as an 8-bit palette PNG: one entry per distinct colour, alpha in tRNS.
std::string palettePng(art::Canvas& c) {
  cairo_surface_flush(c.surface);
  const unsigned char* data = cairo_image_surface_get_data(c.surface);
  const int stride = cairo_image_surface_get_stride(c.surface);
  std::map<std::array<uint8_t, 4>, uint8_t> index;
  std::vector<std::array<uint8_t, 4>> palette;
  std::string rows;
  for (int y = 0; y < c.h; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < c.w; ++x) {
      const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      const uint8_t a = px >> 24;
      auto un = [a](uint32_t v) { return static_cast<uint8_t>(a ? (v * 255 + a / 2) / a : 0); };
      const std::array<uint8_t, 4> rgba{un((px >> 16) & 0xFF), un((px >> 8) & 0xFF), un(px & 0xFF), a};
      auto it = index.find(rgba);
      if (it == index.end()) {
        if (palette.size() == 256) throw std::runtime_error("more than 256 colours");
        it = index.emplace(rgba, static_cast<uint8_t>(palette.size())).first;
        palette.push_back(rgba);
      }
      rows += static_cast<char>(it->second);
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(c.w));
  be32(ihdr, static_cast<uint32_t>(c.h));
  ihdr += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette, deflate, no filter choice, no interlace
  chunk(png, "IHDR", ihdr);
  std::string plte, trns;
  for (const auto& p : palette) {
    plte += std::string{static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2])};
    trns += static_cast<char>(p[3]);
  }
  chunk(png, "PLTE", plte);
  chunk(png, "tRNS", trns);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), 9) != Z_OK)
    throw std::runtime_error("cannot compress");
  packed.resize(size);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// A triangle across the 8 x 10 picture, its point to the left or the right.
void triangle(const bundle_gen::Context& ctx, const char* name, bool left, double alpha) {
  art::Canvas c(8, 10);
  if (left) {
    cairo_move_to(c.cr, 0.5, 5);
    cairo_line_to(c.cr, 8, 0.5);
    cairo_line_to(c.cr, 8, 9.5);
  } else {
    cairo_move_to(c.cr, 7.5, 5);
    cairo_line_to(c.cr, 0, 0.5);
    cairo_line_to(c.cr, 0, 9.5);
  }
  cairo_close_path(c.cr);
  art::set(c.cr, art::Rgb{1, 1, 1}, alpha);
  cairo_fill(c.cr);
  const auto dir = ctx.resources / "LMResources";
  std::filesystem::create_directories(dir);
  const auto path = dir / (std::string(name) + ".png");
  std::ofstream out(path, std::ios::binary);
  out << palettePng(c);
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

BUNDLE_STEP(lumen_browser_buttons) {
  triangle(ctx, "backButton", true, 1.0);
  triangle(ctx, "backButtonDisabled", true, 0.35);
  triangle(ctx, "forwardButton", false, 1.0);
  triangle(ctx, "forwardButtonDisabled", false, 0.35);
}
