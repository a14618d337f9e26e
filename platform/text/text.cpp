/*
 * Draws and measures text with FreeType and cairo. Application font names go through a fixed table
 * to DejaVu files, and each file is loaded once into a process-wide face cache. Every public entry
 * point first replaces bytes that are not valid UTF-8 and then builds a Measurer, a cairo scaled
 * font made for that call, for widths and metrics. wrapLines splits the text at newlines and
 * wrapParagraph breaks each piece at spaces, or inside words wider than the box. layout keeps the
 * wrapped lines that fit the box height. drawTextInBox copies the bitmap into a cairo buffer,
 * draws the lines, and copies the result back.
 */
#include "platform/text/text.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/foundation/log.h"

namespace platform::text {

namespace {

// fontFileForName joins this folder with the file named in a table entry.
const std::filesystem::path kFontDir = "/usr/share/fonts/truetype/dejavu";
// resolveFontFile dereferences the lookup of this name without a check, so the name has to stay in
// kFontTable.
const char* const kDefaultFontName = "Verdana";

struct FontEntry {
  const char* name;
  const char* file;
};

// The fonts the application names, and the faces that stand for them here.
const FontEntry kFontTable[] = {
    {"Verdana", "DejaVuSans.ttf"},
    {"Verdana-Bold", "DejaVuSans-Bold.ttf"},
    {"Helvetica", "DejaVuSans.ttf"},
    {"Helvetica-Bold", "DejaVuSans-Bold.ttf"},
    {"Arial", "DejaVuSans.ttf"},
    {"ArialMT", "DejaVuSans.ttf"},
    {"Arial-BoldMT", "DejaVuSans-Bold.ttf"},
};

// One FreeType library for all loads, and a cairo face per font file, including null for files
// that failed; the mutex guards both.
struct FaceCache {
  std::mutex mutex;
  FT_Library library = nullptr;
  std::map<std::filesystem::path, cairo_font_face_t*> faces;
};

FaceCache& faceCache() {
  // The cache is never deleted, so cached face pointers stay valid however late a caller uses
  // them.
  static FaceCache* cache = new FaceCache;  // lives for the process, like the faces it holds
  return *cache;
}

// The cairo face for a font name, loaded once; null when the file cannot be read.
cairo_font_face_t* fontFace(const std::string& name) {
  // The name is resolved before the lookup, so names that share a file (Verdana, Helvetica, Arial)
  // share one face.
  std::filesystem::path file = resolveFontFile(name);
  FaceCache& cache = faceCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.faces.find(file);
  if (found != cache.faces.end()) return found->second;
  cairo_font_face_t* face = nullptr;
  // The library is made on the first cache miss; if that fails it stays null, and the file being
  // loaded is recorded as null.
  if (!cache.library && FT_Init_FreeType(&cache.library) != 0) cache.library = nullptr;
  FT_Face ftFace = nullptr;
  if (cache.library && FT_New_Face(cache.library, file.c_str(), 0, &ftFace) == 0) {
    // The cairo face wraps the FreeType face; both are kept for the cache's lifetime and released
    // nowhere.
    face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
  } else {
    logDiag("text", "cannot load font file %s", file.c_str());
  }
  // Failures are stored too, so a missing file is tried and logged once; later calls get null from
  // the cache.
  cache.faces.emplace(file, face);
  return face;
}

// Invalid UTF-8 would put cairo into an error state: such bytes become '?'.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Sequence length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is
    // 4, and anything else (a stray continuation byte, or 0xF8 and above) is 0. For example, 0xC3
    // >> 5 is 6, so 2 bytes.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= text.size();
    // Each following byte must look like 10xxxxxx; a sequence cut short by the end of the text is
    // already rejected by the bound check above.
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    // A NUL byte would end the C string that is handed to cairo early, so it is replaced as well.
    if (ok && c == 0) ok = false;
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out.push_back('?');
      i += 1;
    }
  }
  return out;
}

// Expects text that has been through validUtf8 and i inside it; any lead byte that is not 1 to 3
// bytes long counts as 4.
size_t utf8Length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
}

// Glyphs land on whole pixels: below 12 points, fractional advances rounded
// one by one leave gaps that differ by a pixel in a few, so small text keeps
// whole-pixel advances. Larger text keeps its exact widths.
constexpr float kWholePixelAdvancesBelow = 12;

// Grey antialiasing with unhinted outlines; metrics are hinted only below 12 points, so 11 points
// gets whole-pixel advances and 12 points gets exact ones.
cairo_font_options_t* fontOptions(float pointSize) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(
      options, pointSize < kWholePixelAdvancesBelow ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
  return options;
}

// A scaled font for measuring; null when the face is missing.
class Measurer {
 public:
  // A point size that is zero, negative or NaN leaves scaled_ null (the negated comparison also
  // catches NaN), and every measurement then returns 0.
  explicit Measurer(const Font& font) {
    cairo_font_face_t* face = fontFace(font.name);
    if (!face || !(font.pointSize > 0)) return;
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, font.pointSize, font.pointSize);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = fontOptions(font.pointSize);
    scaled_ = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    // On failure cairo returns an object in an error state rather than null; it is destroyed and
    // the measurer treated as empty.
    if (cairo_scaled_font_status(scaled_) != CAIRO_STATUS_SUCCESS) {
      cairo_scaled_font_destroy(scaled_);
      scaled_ = nullptr;
    }
  }
  ~Measurer() {
    if (scaled_) cairo_scaled_font_destroy(scaled_);
  }
  Measurer(const Measurer&) = delete;
  Measurer& operator=(const Measurer&) = delete;

  float width(const std::string& validText) const {
    if (!scaled_ || validText.empty()) return 0;
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(scaled_, validText.c_str(), &extents);
    // The advance is where following text would start, not the width of the ink, so it includes
    // the glyphs' side bearings.
    return static_cast<float>(extents.x_advance);
  }
  float ascent() const {
    if (!scaled_) return 0;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled_, &extents);
    return static_cast<float>(extents.ascent);
  }
  float lineHeight() const {
    if (!scaled_) return 0;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled_, &extents);
    // Rounded up to whole pixels: ascent 11.2 plus descent 2.8 gives 14, while 14.1 gives 15.
    return std::ceil(static_cast<float>(extents.ascent + extents.descent));
  }

 private:
  cairo_scaled_font_t* scaled_ = nullptr;
};

// Breaks one paragraph (no line breaks inside) into lines no wider than `width`.
void wrapParagraph(const std::string& paragraph, const Measurer& m, float width, std::vector<std::string>& lines) {
  // An empty paragraph fits, so it is pushed as an empty line and blank lines in the text survive
  // wrapping.
  if (width <= 0 || m.width(paragraph) <= width) {
    lines.push_back(paragraph);
    return;
  }
  std::string line;
  size_t i = 0;
  // The loop runs up to i == size so that the last word, which has no space after it, is handled
  // too.
  while (i <= paragraph.size()) {
    size_t space = paragraph.find(' ', i);
    if (space == std::string::npos) space = paragraph.size();
    std::string word = paragraph.substr(i, space - i);
    // Words are joined with one space; the candidate is kept only while its measured width stays
    // within the box.
    std::string candidate = line.empty() ? word : line + " " + word;
    if (m.width(candidate) <= width) {
      line = std::move(candidate);
    } else {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      // A word wider than the box is broken between characters.
      while (m.width(word) > width) {
        size_t cut = 0;
        while (cut < word.size()) {
          size_t next = cut + utf8Length(word, cut);
          // Stops before the character that would overflow, so cut ends on a character boundary.
          if (m.width(word.substr(0, next)) > width) break;
          cut = next;
        }
        // Without this a single character wider than the box would give an empty cut and the loop
        // would never end.
        if (cut == 0) cut = utf8Length(word, 0);  // at least one character a line
        lines.push_back(word.substr(0, cut));
        word.erase(0, cut);
      }
      // The remaining piece fits and starts the next line, so words after it may still join it.
      line = word;
    }
    // Skips the separating space; after the last word i goes past size and the loop ends.
    i = space + 1;
  }
  if (!line.empty()) lines.push_back(line);
}

// The lines kept for the box, each line's unrounded width, the font metrics used to place
// baselines, and the size reported.
struct Layout {
  std::vector<std::string> lines;  // the lines that are drawn
  std::vector<float> widths;
  float lineHeight = 0;
  float ascent = 0;
  Size size;
};

// Wraps to the box width and keeps lines while their total height fits the box; width is measured
// with the same Measurer so drawing and measuring agree.
Layout layout(std::string_view text, const Font& font, Size box) {
  Layout out;
  Measurer m(font);
  out.lineHeight = m.lineHeight();
  out.ascent = m.ascent();
  std::vector<std::string> all = wrapLines(text, font, box.width);
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && static_cast<float>(i + 1) * out.lineHeight > box.height) break;
    out.lines.push_back(all[i]);
    out.widths.push_back(m.width(all[i]));
  }
  float widest = 0;
  for (float w : out.widths) widest = std::max(widest, w);
  // Width is rounded up; height is an exact multiple of the already whole line height.
  out.size.width = std::ceil(widest);
  out.size.height = static_cast<float>(out.lines.size()) * out.lineHeight;
  return out;
}

}  // namespace

std::optional<std::filesystem::path> fontFileForName(const std::string& name) {
  for (const FontEntry& entry : kFontTable) {
    if (name == entry.name) return kFontDir / entry.file;
  }
  return std::nullopt;
}

std::filesystem::path resolveFontFile(const std::string& name) {
  if (auto file = fontFileForName(name)) return *file;
  return *fontFileForName(kDefaultFontName);
}

Bitmap Bitmap::make(int width, int height, BitmapFormat format) {
  Bitmap b;
  // Negative sizes become 0, giving a bitmap with no pixels.
  b.width = std::max(width, 0);
  b.height = std::max(height, 0);
  b.format = format;
  b.pixels.assign(static_cast<size_t>(b.width) * b.height * b.bytesPerPixel(), 0);
  return b;
}

float lineHeight(const Font& font) { return Measurer(font).lineHeight(); }

// Validated the same way as drawn text, so width and drawing agree on replaced bytes.
float lineWidth(std::string_view text, const Font& font) { return Measurer(font).width(validUtf8(text)); }

std::vector<std::string> wrapLines(std::string_view text, const Font& font, float width) {
  std::string valid = validUtf8(text);
  Measurer m(font);
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = valid.find('\n', start);
    // The last piece runs to the end of the text, so a trailing newline yields an empty final
    // line.
    std::string paragraph = valid.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A CR before the LF is dropped, so CRLF text wraps like LF text.
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    wrapParagraph(paragraph, m, width, lines);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

Size measureTextInBox(std::string_view text, const Font& font, Size box) { return layout(text, font, box).size; }

Size drawTextInBox(Bitmap& target, std::string_view text, const Font& font, Size box, Alignment alignment,
                   Color color) {
  Layout l = layout(text, font, box);
  cairo_font_face_t* face = fontFace(font.name);
  // The layout size is returned even when nothing can be drawn, so measuring and drawing report
  // the same size.
  if (!face || target.width <= 0 || target.height <= 0 || l.lines.empty()) return l.size;

  const bool a8 = target.format == BitmapFormat::A8;
  cairo_format_t format = a8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
  // cairo may pad rows beyond width * bytes per pixel, so pixels are copied row by row between the
  // tight bitmap and the buffer.
  int stride = cairo_format_stride_for_width(format, target.width);
  std::vector<uint8_t> buffer(static_cast<size_t>(stride) * target.height, 0);
  // Start from what the bitmap holds, so text can be drawn over earlier drawing.
  for (int y = 0; y < target.height; ++y) {
    const uint8_t* src = target.pixels.data() + static_cast<size_t>(y) * target.width * target.bytesPerPixel();
    uint8_t* dst = buffer.data() + static_cast<size_t>(y) * stride;
    if (a8) {
      std::copy(src, src + target.width, dst);
    } else {
      for (int x = 0; x < target.width; ++x) {
        // ARGB32 is a native 32-bit word with alpha in the top byte and red, green, blue below it,
        // premultiplied like the bitmap, so only the byte order changes.
        uint32_t px = (uint32_t(src[4 * x + 3]) << 24) | (uint32_t(src[4 * x]) << 16) |
                      (uint32_t(src[4 * x + 1]) << 8) | src[4 * x + 2];
        reinterpret_cast<uint32_t*>(dst)[x] = px;
      }
    }
  }

  cairo_surface_t* surface = cairo_image_surface_create_for_data(buffer.data(), format, target.width,
                                                                 target.height, stride);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, font.pointSize);
  cairo_font_options_t* options = fontOptions(font.pointSize);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_source_rgba(cr, std::clamp(color.red, 0.f, 1.f), std::clamp(color.green, 0.f, 1.f),
                        std::clamp(color.blue, 0.f, 1.f), a8 ? 1.0 : std::clamp(color.alpha, 0.f, 1.f));
  for (size_t i = 0; i < l.lines.size(); ++i) {
    float x = 0;
    // Alignment is worked out against the box width with unrounded line widths: a 40-pixel line in
    // a 200-pixel box starts at 80 when centred.
    if (alignment == Alignment::Center) x = (box.width - l.widths[i]) / 2;
    if (alignment == Alignment::Right) x = box.width - l.widths[i];
    // Each baseline sits one ascent below the top of its line.
    cairo_move_to(cr, x, static_cast<float>(i) * l.lineHeight + l.ascent);
    cairo_show_text(cr, l.lines[i].c_str());
  }
  cairo_destroy(cr);
  // Flushed so that cairo has finished writing to the buffer before it is read back.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);

  for (int y = 0; y < target.height; ++y) {
    const uint8_t* src = buffer.data() + static_cast<size_t>(y) * stride;
    uint8_t* dst = target.pixels.data() + static_cast<size_t>(y) * target.width * target.bytesPerPixel();
    if (a8) {
      std::copy(src, src + target.width, dst);
    } else {
      for (int x = 0; x < target.width; ++x) {
        // Unpacks the word back into R G B A byte order.
        uint32_t px = reinterpret_cast<const uint32_t*>(src)[x];
        dst[4 * x] = static_cast<uint8_t>(px >> 16);
        dst[4 * x + 1] = static_cast<uint8_t>(px >> 8);
        dst[4 * x + 2] = static_cast<uint8_t>(px);
        dst[4 * x + 3] = static_cast<uint8_t>(px >> 24);
      }
    }
  }
  return l.size;
}

FitResult sizeWithFontMinFontSizeForWidth(std::string_view text, const Font& font, float minFontSize,
                                          float width) {
  std::string valid = validUtf8(text);
  Font f = font;
  float w = lineWidth(valid, f);
  // Steps down one point at a time while the text is too wide and the next size stays at or above
  // the minimum; from 14 with minimum 4 it tries 13, 12, and so on.
  while (w > width && f.pointSize - 1 >= minFontSize) {
    f.pointSize -= 1;
    w = lineWidth(valid, f);
  }
  // A minimum not reached by whole steps is used directly: from 14 with minimum 4.5 the steps stop
  // at 5, then 4.5 is tried.
  if (w > width && f.pointSize > minFontSize) {
    f.pointSize = minFontSize;
    w = lineWidth(valid, f);
  }
  FitResult result;
  result.actualFontSize = f.pointSize;
  // The width is capped at the requested width, which is never below 0, so text that still
  // overflows reports exactly that width.
  result.size.width = std::min(std::ceil(w), std::max(width, 0.f));
  result.size.height = lineHeight(f);
  return result;
}

}  // namespace platform::text
