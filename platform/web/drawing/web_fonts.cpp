#include "platform/web/drawing/web_fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/web/limits.h"

namespace platform::web {
namespace {

// Shaped runs kept per thread, and the longest kept.
constexpr std::size_t kShapedRunsKept = 4096;
constexpr std::size_t kShapedRunLength = 256;

// The browser's family when none of a page's is on the system.
constexpr const char* kStandardFamily = "Times New Roman";

bool isGenericFamily(const std::string& f) {
  return f == "serif" || f == "sans-serif" || f == "monospace" || f == "cursive" || f == "fantasy" ||
         f == "system-ui";
}

// The CSS list split into names, quotes and spaces taken off, generic names lowered.
std::vector<std::string> familyNames(std::string_view list) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    std::string f(trimBlanks(cur));
    if (f.size() >= 2 && (f.front() == '"' || f.front() == '\'') && f.back() == f.front()) f = f.substr(1, f.size() - 2);
    const std::string lower = toLowerAscii(f);
    if (isGenericFamily(lower)) f = lower;
    if (!f.empty()) out.push_back(f);
    cur.clear();
  };
  for (char c : list) {
    if (c == ',')
      flush();
    else
      cur += c;
  }
  flush();
  return out;
}

// What fontconfig matches for `family` (none: its default) at the weight,
// slant and size (its rules may hint a face differently by size).
FcPattern* matchFace(const char* family, int weight, bool italic, double size, FcPattern** asked) {
  FcPattern* want = FcPatternCreate();
  if (family) FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddDouble(want, FC_PIXEL_SIZE, size);
  FcPatternAddInteger(want, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(want, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* got = FcFontMatch(nullptr, want, &result);
  if (asked)
    *asked = want;
  else
    FcPatternDestroy(want);
  return got;
}

// The face fontconfig matches for `family`, when the system really has that
// family (or a face it declares compatible with it); generic names always match.
FcPattern* matchFamily(const std::string& family, int weight, bool italic, double size) {
  // cursive and fantasy are not worth a face of their own here: a browser falls back too.
  const bool generic = isGenericFamily(family) && family != "cursive" && family != "fantasy";
  FcPattern* want = nullptr;
  FcPattern* got = matchFace(family == "system-ui" ? "sans-serif" : family.c_str(), weight, italic, size, &want);
  bool accepted = got && generic;
  if (got && !accepted) {
    // The names bound to the request itself (the family and its
    // metric-compatible stand-ins), not the defaults added after them.
    FcValue v;
    FcValueBinding binding;
    for (int i = 0; !accepted && FcPatternGetWithBinding(want, FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i) {
      if (binding == FcValueBindingWeak) break;
      if (v.type != FcTypeString) continue;
      FcChar8* name = nullptr;
      for (int k = 0; !accepted && FcPatternGetString(got, FC_FAMILY, k, &name) == FcResultMatch; ++k)
        accepted = FcStrCmpIgnoreCase(name, v.u.s) == 0;
    }
  }
  FcPatternDestroy(want);
  if (got && !accepted) {
    FcPatternDestroy(got);
    got = nullptr;
  }
  return got;
}

FcPattern* defaultFace(int weight, bool italic, double size) { return matchFace(nullptr, weight, italic, size, nullptr); }

// The hinting fontconfig asks for the face (FC_HINT_NONE when none; with no
// rule of the configuration's, fontconfig's default: full).
int hintStyleOf(FcPattern* face) {
  FcBool hinting = FcTrue;
  int style = FC_HINT_FULL;
  if (face) {
    FcPatternGetBool(face, FC_HINTING, 0, &hinting);
    FcPatternGetInteger(face, FC_HINT_STYLE, 0, &style);
  }
  return hinting ? style : FC_HINT_NONE;
}

// Glyphs hinted as fontconfig says, as a browser asks it; whole-pixel
// advances where the text is fully hinted (a browser's glyphs then sit on
// whole pixels), the face's own otherwise.
cairo_font_options_t* webFontOptions(int hintStyle) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, hintStyle == FC_HINT_NONE     ? CAIRO_HINT_STYLE_NONE
                                       : hintStyle == FC_HINT_SLIGHT ? CAIRO_HINT_STYLE_SLIGHT
                                       : hintStyle == FC_HINT_MEDIUM ? CAIRO_HINT_STYLE_MEDIUM
                                                                     : CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
  return o;
}

struct FontCache {
  std::mutex mutex;
  std::map<std::tuple<std::string, long, int, bool>, std::unique_ptr<WebFont>> fonts;
  std::map<std::string, cairo_font_face_t*> faces;  // by file and index
  std::map<std::string, hb_face_t*> shapingFaces;   // by file and index
};

FontCache& fontCache() {
  static FontCache* cache = new FontCache;  // lives for the process, like the faces it holds
  return *cache;
}

// Text that cairo takes: bytes that are not UTF-8 become U+FFFD.
std::string webValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = len > 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    if (ok && c != 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The text shaped as a browser shapes it: pairs kerned and ligatures
// formed by the face's tables (no ligatures once letters are spaced), each
// glyph advancing by its whole-pixel width plus what shaping adds to it
// (kerning too in whole pixels), or where the font is set at fractions by
// the face's own advances as shaped.
double shapeGlyphs(const WebFont& font, const std::string& utf8, double letterSpacing, double wordSpacing,
                   std::vector<cairo_glyph_t>& out) {
  thread_local hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf8(buffer, utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
  hb_buffer_guess_segment_properties(buffer);
  static const hb_feature_t kUnspaced[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                                           {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
  hb_shape(font.shaper, buffer, letterSpacing != 0 ? kUnspaced : nullptr, letterSpacing != 0 ? 2 : 0);
  const bool rightward = hb_buffer_get_direction(buffer) != HB_DIRECTION_RTL;
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  const double scale = font.shaperScale;
  double x = 0;
  for (unsigned i = 0; i < count; ++i) {
    cairo_glyph_t g{info[i].codepoint, x + pos[i].x_offset / scale, -pos[i].y_offset / scale};
    out.push_back(g);
    if (font.subpixel) {
      x += pos[i].x_advance / scale;
    } else {
      cairo_text_extents_t e;
      cairo_scaled_font_glyph_extents(font.scaled, &g, 1, &e);
      const double nominal = hb_font_get_glyph_h_advance(font.shaper, info[i].codepoint) / scale;
      x += e.x_advance + std::round(pos[i].x_advance / scale - nominal);
    }
    // Spacing goes after each character the glyph stands for.
    // (Glyphs of one character share its cluster; right-to-left text counts down.)
    const unsigned from = info[i].cluster;
    unsigned to = from + 1;
    if (i + 1 < count && info[i + 1].cluster >= from)
      to = info[i + 1].cluster;
    else if (i + 1 == count && rightward)
      to = static_cast<unsigned>(utf8.size());
    for (unsigned c = from; c < to && c < utf8.size(); ++c) {
      const unsigned char byte = static_cast<unsigned char>(utf8[c]);
      if ((byte >> 6) == 0x2) continue;
      x += letterSpacing;
      if (byte == ' ') x += wordSpacing;
    }
  }
  return x;
}

// The glyphs of `text` placed from x = 0 on the baseline, spacing added; the
// advance of the whole.
double placeGlyphs(const WebFont& font, std::string_view text, double letterSpacing, double wordSpacing,
                   std::vector<cairo_glyph_t>& out) {
  out.clear();
  if (!font.scaled || text.empty()) return 0;
  const std::string utf8 = webValidUtf8(text);
  if (font.shaper) {
    // A page measures the same words again and again (each layout pass, then
    // the drawing): what was shaped is kept, a few thousand runs at most.
    struct Shaped {
      std::vector<cairo_glyph_t> glyphs;
      double width = 0;
    };
    thread_local std::unordered_map<std::string, Shaped> shaped;
    // Fonts live as long as the process, so a font's address names it.
    const WebFont* const fontAddress = &font;
    std::string key(reinterpret_cast<const char*>(&fontAddress), sizeof fontAddress);
    key.append(reinterpret_cast<const char*>(&letterSpacing), sizeof letterSpacing);
    key.append(reinterpret_cast<const char*>(&wordSpacing), sizeof wordSpacing);
    key += utf8;
    if (auto it = shaped.find(key); it != shaped.end()) {
      out = it->second.glyphs;
      return it->second.width;
    }
    const double width = shapeGlyphs(font, utf8, letterSpacing, wordSpacing, out);
    if (shaped.size() >= kShapedRunsKept) shaped.clear();
    if (utf8.size() <= kShapedRunLength) shaped.emplace(std::move(key), Shaped{out, width});
    return width;
  }
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(font.scaled, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count,
                                       nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
    return 0;
  // Pairs are kerned as the face says, in whole pixels.
  FT_Face face = count > 1 ? cairo_ft_scaled_font_lock_face(font.scaled) : nullptr;
  const bool kerned = face && FT_HAS_KERNING(face);
  // One glyph a character: the spaces are found by walking the text alongside.
  double x = 0;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(font.scaled, &glyphs[i], 1, &e);
    if (kerned && i > 0) {
      FT_Vector k;
      if (FT_Get_Kerning(face, static_cast<FT_UInt>(glyphs[i - 1].index), static_cast<FT_UInt>(glyphs[i].index),
                         FT_KERNING_DEFAULT, &k) == 0)
        x += static_cast<double>(k.x) / 64;
    }
    cairo_glyph_t g = glyphs[i];
    g.x = x;
    g.y = 0;
    out.push_back(g);
    x += e.x_advance + letterSpacing;
    if (at < utf8.size()) {
      if (utf8[at] == ' ') x += wordSpacing;
      const unsigned char c = static_cast<unsigned char>(utf8[at]);
      at += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : 4;
    }
  }
  if (face) cairo_ft_scaled_font_unlock_face(font.scaled);
  cairo_glyph_free(glyphs);
  return x;
}

// A glyph drawn into a mask of its own, its outline moved right by a
// quarter pixel `phase` times, as a browser draws glyphs between pixels.
struct GlyphMask {
  cairo_surface_t* surface = nullptr;
  int left = 0, top = 0;
};

GlyphMask renderGlyphMask(const WebFont& font, unsigned long glyph, int phase) {
  GlyphMask m;
  FT_Face face = cairo_ft_scaled_font_lock_face(font.scaled);
  if (!face) return m;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), font.loadFlags) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Translate(&face->glyph->outline, phase * 16, 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0 && b.pixel_mode == FT_PIXEL_MODE_GRAY && b.width > 0 &&
        b.rows > 0) {
      m.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(b.width), static_cast<int>(b.rows));
      unsigned char* to = cairo_image_surface_get_data(m.surface);
      const int stride = cairo_image_surface_get_stride(m.surface);
      if (to) {
        for (unsigned row = 0; row < b.rows; ++row)
          std::memcpy(to + static_cast<size_t>(row) * stride, b.buffer + static_cast<ptrdiff_t>(row) * b.pitch, b.width);
        cairo_surface_mark_dirty(m.surface);
      }
      m.left = face->glyph->bitmap_left;
      m.top = face->glyph->bitmap_top;
    }
  }
  cairo_ft_scaled_font_unlock_face(font.scaled);
  return m;
}

struct GlyphMasks {
  std::mutex mutex;
  std::map<std::tuple<const WebFont*, unsigned long, int>, GlyphMask> masks;
  const GlyphMask& at(const WebFont& font, unsigned long glyph, int phase) {
    const auto key = std::make_tuple(&font, glyph, phase);
    if (auto it = masks.find(key); it != masks.end()) return it->second;
    if (masks.size() >= kGlyphMasksKept) {
      static bool told = false;
      if (!told) logDiag("web", "%zu glyph pictures kept; they are dropped and drawn again", kGlyphMasksKept);
      told = true;
      for (auto& [k, m] : masks)
        if (m.surface) cairo_surface_destroy(m.surface);
      masks.clear();
    }
    return masks.emplace(key, renderGlyphMask(font, glyph, phase)).first->second;
  }
};

GlyphMasks& glyphMasks() {
  static GlyphMasks* masks = new GlyphMasks;  // lives for the process, like the fonts
  return *masks;
}

}  // namespace

const WebFont& webFont(std::string_view families, double size, int weight, bool italic) {
  FontCache& cache = fontCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  const int weightKey = weight >= 600 ? 700 : weight <= 300 ? 300 : 400;
  const auto key = std::make_tuple(std::string(families), std::lround(size * 64), weightKey, italic);
  auto it = cache.fonts.find(key);
  if (it != cache.fonts.end()) return *it->second;

  FcPattern* face = nullptr;
  for (const std::string& f : familyNames(families))
    if ((face = matchFamily(f, weightKey, italic, size))) break;
  if (!face) face = matchFamily(kStandardFamily, weightKey, italic, size);
  if (!face) face = defaultFace(weightKey, italic, size);
  const int hintStyle = hintStyleOf(face);

  auto font = std::make_unique<WebFont>();
  font->size = size;
  if (face) {
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(face, FC_FILE, 0, &file);
    FcPatternGetInteger(face, FC_INDEX, 0, &index);
    FcChar8* name = nullptr;
    if (FcPatternGetString(face, FC_FAMILY, 0, &name) == FcResultMatch) font->family = reinterpret_cast<const char*>(name);
    if (FcPatternGetString(face, FC_STYLE, 0, &name) == FcResultMatch) font->style = reinterpret_cast<const char*>(name);
    // (Faces made from patterns keep the pattern's hinting: one for each.)
    const std::string faceKey = std::string(file ? reinterpret_cast<const char*>(file) : "") + "#" + std::to_string(index) +
                                (italic ? "i" : "") + std::to_string(weightKey) + "h" + std::to_string(hintStyle);
    cairo_font_face_t*& cf = cache.faces[faceKey];
    if (!cf) cf = cairo_ft_font_face_create_for_pattern(face);
    const std::string fileKey = std::string(file ? reinterpret_cast<const char*>(file) : "") + "#" + std::to_string(index);
    auto shaping = cache.shapingFaces.find(fileKey);
    if (shaping == cache.shapingFaces.end()) {
      hb_face_t* hf = nullptr;
      if (file) {
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(reinterpret_cast<const char*>(file));
        if (blob) {
          hf = hb_face_create(blob, static_cast<unsigned>(index));
          hb_blob_destroy(blob);
          if (hb_face_get_glyph_count(hf) == 0) {
            hb_face_destroy(hf);
            hf = nullptr;
          }
        }
      }
      shaping = cache.shapingFaces.emplace(fileKey, hf).first;
    }
    font->subpixel = hintStyle != FC_HINT_FULL && hintStyle != FC_HINT_MEDIUM &&
                     !(cairo_ft_font_face_get_synthesize(cf) & (CAIRO_FT_SYNTHESIZE_BOLD | CAIRO_FT_SYNTHESIZE_OBLIQUE));
    font->loadFlags = FT_LOAD_NO_BITMAP | (hintStyle == FC_HINT_NONE     ? FT_LOAD_NO_HINTING
                                           : hintStyle == FC_HINT_SLIGHT ? FT_LOAD_TARGET_LIGHT
                                                                         : FT_LOAD_TARGET_NORMAL);
    // Advances in fractions are read to a thousandth of a pixel.
    font->shaperScale = font->subpixel ? 1024 : 64;
    if (shaping->second) {
      font->shaper = hb_font_create(shaping->second);
      const int scale = static_cast<int>(std::lround(size * font->shaperScale));
      hb_font_set_scale(font->shaper, scale, scale);
    }
    cairo_font_options_t* options = webFontOptions(hintStyle);
    FcPatternDestroy(face);
    cairo_matrix_t matrix, ctm;
    cairo_matrix_init_scale(&matrix, size, size);
    cairo_matrix_init_identity(&ctm);
    font->scaled = cairo_scaled_font_create(cf, &matrix, &ctm, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(font->scaled) != CAIRO_STATUS_SUCCESS) {
      cairo_scaled_font_destroy(font->scaled);
      font->scaled = nullptr;
    }
  }
  if (font->scaled) {
    // A browser's line of text: the face's own ascent and descent at this
    // size, each rounded (hinted extents are rounded outwards, a pixel or two taller).
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(font->scaled, &fe);
    double ascent = fe.ascent, descent = fe.descent;
    if (FT_Face face = cairo_ft_scaled_font_lock_face(font->scaled)) {
      if (face->units_per_EM > 0) {
        ascent = static_cast<double>(face->ascender) * size / face->units_per_EM;
        descent = -static_cast<double>(face->descender) * size / face->units_per_EM;
      }
      cairo_ft_scaled_font_unlock_face(font->scaled);
    }
    font->ascent = static_cast<int>(std::lround(ascent));
    font->descent = static_cast<int>(std::lround(descent));
    cairo_text_extents_t x;
    cairo_scaled_font_text_extents(font->scaled, "x", &x);
    font->xHeight = static_cast<int>(std::lround(-x.y_bearing));
  } else {
    font->ascent = static_cast<int>(std::lround(size * 0.8));
    font->descent = static_cast<int>(std::lround(size * 0.2));
    font->xHeight = static_cast<int>(std::lround(size * 0.5));
  }
  return *cache.fonts.emplace(key, std::move(font)).first->second;
}

double webTextWidth(const WebFont& font, std::string_view text, double letterSpacing, double wordSpacing) {
  thread_local std::vector<cairo_glyph_t> glyphs;
  return placeGlyphs(font, text, letterSpacing, wordSpacing, glyphs);
}

void webDrawText(cairo_t* cr, const WebFont& font, std::string_view text, double x, double y, double letterSpacing,
                 double wordSpacing) {
  thread_local std::vector<cairo_glyph_t> glyphs;
  placeGlyphs(font, text, letterSpacing, wordSpacing, glyphs);
  if (glyphs.empty()) return;
  if (font.subpixel) {
    GlyphMasks& masks = glyphMasks();
    std::lock_guard<std::mutex> lock(masks.mutex);
    // Each glyph at the nearest quarter of a pixel across, the nearest pixel
    // down; gathered into one mask for the run, drawn at once.
    struct Placed {
      int phase, left, top;
    };
    thread_local std::vector<Placed> placed;
    placed.clear();
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const cairo_glyph_t& g : glyphs) {
      const double quarters = std::floor((x + g.x) * 4 + 0.5);
      const double left = std::floor(quarters / 4);
      Placed p{static_cast<int>(quarters - left * 4), static_cast<int>(left), static_cast<int>(std::floor(y + g.y + 0.5))};
      placed.push_back(p);
      const GlyphMask& m = masks.at(font, g.index, p.phase);
      if (!m.surface) continue;
      x0 = std::min(x0, p.left + m.left), y0 = std::min(y0, p.top - m.top);
      x1 = std::max(x1, p.left + m.left + cairo_image_surface_get_width(m.surface));
      y1 = std::max(y1, p.top - m.top + cairo_image_surface_get_height(m.surface));
    }
    if (x0 >= x1 || y0 >= y1) return;
    const long long area = static_cast<long long>(x1 - x0) * (y1 - y0);
    cairo_surface_t* run = area <= kMaxTextRunMaskPixels ? cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0) : nullptr;
    if (!run || cairo_surface_status(run) != CAIRO_STATUS_SUCCESS) {
      if (!run) {
        static bool told = false;
        if (!told) logDiag("web", "a run of text over %lld pixels is drawn a glyph at a time", kMaxTextRunMaskPixels);
        told = true;
      }
      for (size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphMask& m = masks.at(font, glyphs[i].index, placed[i].phase);
        if (m.surface) cairo_mask_surface(cr, m.surface, placed[i].left + m.left, placed[i].top - m.top);
      }
      if (run) cairo_surface_destroy(run);
      return;
    }
    cairo_surface_flush(run);
    unsigned char* to = cairo_image_surface_get_data(run);
    const int stride = cairo_image_surface_get_stride(run);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const GlyphMask& m = masks.at(font, glyphs[i].index, placed[i].phase);
      if (!m.surface) continue;
      const unsigned char* from = cairo_image_surface_get_data(m.surface);
      const int fromStride = cairo_image_surface_get_stride(m.surface);
      const int w = cairo_image_surface_get_width(m.surface), h = cairo_image_surface_get_height(m.surface);
      const int dx = placed[i].left + m.left - x0, dy = placed[i].top - m.top - y0;
      for (int row = 0; row < h; ++row) {
        unsigned char* d = to + static_cast<size_t>(dy + row) * stride + dx;
        const unsigned char* f = from + static_cast<size_t>(row) * fromStride;
        // Where glyphs overlap, as one drawn over the other.
        for (int col = 0; col < w; ++col) d[col] = static_cast<unsigned char>(d[col] + f[col] - d[col] * f[col] / 255);
      }
    }
    cairo_surface_mark_dirty(run);
    cairo_mask_surface(cr, run, x0, y0);
    cairo_surface_destroy(run);
    return;
  }
  for (auto& g : glyphs) {
    g.x += x;
    g.y += y;
  }
  cairo_set_scaled_font(cr, font.scaled);
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
}

}  // namespace platform::web
