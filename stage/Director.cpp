// Director: initialiser, cast members, sprite channels, display and the frame score.

#include "stage/Director.h"

#include <GLES/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/log.h"
#include "platform/gl/surface.h"
#include "platform/image/image.h"
#include "stage/Texture2D.h"

namespace {

// Member numbers index the cast table of kDirMemberCount entries; a negative sprite member means
// the channel shows nothing.
bool validMember(int num) { return num >= 0 && num < kDirMemberCount; }

// A sprite's place on the stage, worked out in 64 bits: a score may put a
// sprite at either end of the int range.
float spriteX(const DirSprite& s, const DirMovie& movie) {
  // Stage x grows rightwards from stageLeft.
  return static_cast<float>(int64_t{s.locH} - movie.stageLeft);
}
float spriteY(const DirSprite& s, const DirMovie& movie) {
  // Stage y is flipped to grow upwards from stageBottom: locV 100 on a stage with stageBottom 480
  // gives y 380.
  return static_cast<float>(int64_t{movie.stageBottom} - s.locV);
}

// A score entry element: a number, or a string read as the platform reads integers.
int64_t entryInt(const platform::Value& v) {
  if (v.isString()) {
    const std::string& s = v.string();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Digits stop being read once the value reaches 2^40, so a long digit string cannot overflow
    // int64. "  12abc" reads 12, "-7" reads -7, and a string without leading digits reads 0.
    int64_t n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < (1LL << 40)) n = n * 10 + (s[i++] - '0');
    return negative ? -n : n;
  }
  // Non-string elements use the Value's own integer conversion.
  return v.asInt();
}

// Clamps rather than wraps: 3000000000 becomes 2147483647 and -3000000000 becomes the int32
// minimum.
int32_t toInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Column-major 4 x 4 matrices, as GL keeps them.
void multiply(const float* a, const float* b, float* out) {
  // The product is built in a temporary and copied at the end, so out may be the same array as a
  // or b.
  float r[16];
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float v = 0;
      // Element (row, c) is the dot product of row `row` of a with column c of b; column-major
      // storage puts it at c*4+row.
      for (int k = 0; k < 4; ++k) v += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = v;
    }
  }
  std::copy(std::begin(r), std::end(r), out);
}

// The model-view a sprite is drawn with: moved to its place and turned by `degrees`.
void spriteModelview(float x, float y, float degrees, float* out) {
  // Builds translate(x, y) times rotate-about-z in one matrix. This is the same matrix the draw
  // step gets from glLoadIdentity, glTranslatef and glRotatef for sprites that are not in quad
  // mode.
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  const float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
  std::copy(std::begin(m), std::end(m), out);
}

// Clips box (x, y, width, height) to `with` in place. Disjoint boxes end with zero width or
// height, never negative: {0,0,10,10} clipped to {20,0,5,5} gives x 20, width 0, height 5.
void intersect(GLint* box, const GLint* with) {
  const GLint x0 = std::max(box[0], with[0]), y0 = std::max(box[1], with[1]);
  const GLint x1 = std::min(box[0] + box[2], with[0] + with[2]), y1 = std::min(box[1] + box[3], with[1] + with[3]);
  box[0] = x0;
  box[1] = y0;
  box[2] = std::max(x1 - x0, 0);
  box[3] = std::max(y1 - y0, 0);
}

using Box = std::array<GLint, 4>;

// Strict comparisons: two boxes that only share an edge do not overlap.
bool overlaps(const Box& a, const Box& b) {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

// The smallest box that holds both boxes.
Box hull(const Box& a, const Box& b) {
  const GLint x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]);
  return {x0, y0, std::max(a[0] + a[2], b[0] + b[2]) - x0, std::max(a[1] + a[3], b[1] + b[3]) - y0};
}

// Computed in double so large widths and heights do not overflow int.
double boxArea(const Box& b) { return static_cast<double>(b[2]) * b[3]; }

// A frame redrawn in boxes larger than this share of it is drawn whole instead,
// and in no more boxes than this.
constexpr double kMostRedrawn = 0.5;
constexpr size_t kMostChangedBoxes = 6;

// The same pixels (and maybe more) as boxes that do not overlap, at most `most` of them.
std::vector<Box> disjointBoxes(std::vector<Box> boxes, size_t most) {
  // Each pass first replaces any overlapping pair by its hull and starts the scan over, because
  // the new hull may overlap boxes already checked. Only when no pair overlaps and more than
  // `most` boxes remain does it force a merge.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < boxes.size() && !merged; ++i) {
      for (size_t j = i + 1; j < boxes.size() && !merged; ++j) {
        if (!overlaps(boxes[i], boxes[j])) continue;
        boxes[i] = hull(boxes[i], boxes[j]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
    // After a merge the loop runs again; it stops only when the boxes are disjoint and few enough.
    if (merged || boxes.size() <= most) continue;
    // Too many: join the two whose hull adds the fewest pixels.
    size_t bi = 0, bj = 1;
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        // The extra pixels the hull adds. {0,0,10,10} and {10,0,10,10} give 200 - 100 - 100 = 0,
        // so neighbours that touch are joined first.
        const double extra = boxArea(hull(boxes[i], boxes[j])) - boxArea(boxes[i]) - boxArea(boxes[j]);
        if (extra < best) {
          best = extra;
          bi = i;
          bj = j;
        }
      }
    }
    // A forced hull may now overlap other boxes, so merged is set and the next pass merges those
    // too.
    boxes[bi] = hull(boxes[bi], boxes[bj]);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(bj));
    merged = true;
  }
  return boxes;
}

// The projection, model-view and viewport the stage is drawn with, to find
// where on the frame a picture's visible texels land.
struct StageView {
  float projection[16];
  float modelview[16];
  GLint viewport[4];
  bool valid = false;

  // Callers check valid before they use visibleBox or partBoxes; covers checks it itself. All
  // three divide by the viewport size.
  void read() {
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VIEWPORT, viewport);
    valid = viewport[2] > 0 && viewport[3] > 0;
  }

  // The frame pixels, with a pixel to spare on each side, that the part
  // `visible` of a picture drawn on `quad` (stage corners) can reach. The
  // quad is drawn as two triangles, each mapping the picture affinely; the
  // box holds the visible part under both maps. False when not known.
  bool visibleBox(const stage::Point* quad, stage::Rect visible, const float* mv, GLint* box) const {
    // Object coordinates of the corners, flipped against 480 as drawAtQuad does.
    float qx[4], qy[4];
    for (int i = 0; i < 4; ++i) {
      qx[i] = quad[i].x;
      qy[i] = 480 - quad[i].y;
    }
    // s and t span the visible rectangle in texture units; displayAllSprites passes {0,0}..{1,1}
    // for the whole picture. The loops project its four corners under each triangle's map.
    const float s[2] = {visible.origin.x, visible.origin.x + visible.size.width};
    const float t[2] = {visible.origin.y, visible.origin.y + visible.size.height};
    float m[16];
    multiply(projection, mv, m);
    float minX = std::numeric_limits<float>::max(), minY = minX, maxX = -minX, maxY = -minX;
    for (int tri = 0; tri < 2; ++tri) {
      for (float u : s) {
        for (float v : t) {
          // Triangle 0, 1, 3 from corner 0; triangle 1, 3, 2 from corner 2.
          float x, y;
          if (tri == 0) {
            // Triangle 0 puts corner 0 at (0,0), with u running towards corner 1 and v towards
            // corner 3. Triangle 1 runs backwards from corner 2 at (1,1). For a quad that is not a
            // parallelogram the two maps differ, so all eight points feed the box.
            x = qx[0] + (qx[1] - qx[0]) * u + (qx[3] - qx[0]) * v;
            y = qy[0] + (qy[1] - qy[0]) * u + (qy[3] - qy[0]) * v;
          } else {
            x = qx[2] + (qx[3] - qx[2]) * (1 - u) + (qx[1] - qx[2]) * (1 - v);
            y = qy[2] + (qy[3] - qy[2]) * (1 - u) + (qy[1] - qy[2]) * (1 - v);
          }
          // Object z is 0, so the z column drops out. A w that is not positive, or a non-finite
          // coordinate, gives no box.
          const float cx = m[0] * x + m[4] * y + m[12], cy = m[1] * x + m[5] * y + m[13];
          const float cw = m[3] * x + m[7] * y + m[15];
          if (!(cw > 0) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
          // Normalised device coordinates -1..1 map to window pixels: with viewport {0,0,320,480},
          // cx/cw of 0 gives wx 160.
          const float wx = viewport[0] + (cx / cw + 1) * 0.5f * viewport[2];
          const float wy = viewport[1] + (cy / cw + 1) * 0.5f * viewport[3];
          minX = std::min(minX, wx);
          maxX = std::max(maxX, wx);
          minY = std::min(minY, wy);
          maxY = std::max(maxY, wy);
        }
      }
    }
    // Far off the frame, or too large to say: no box.
    if (std::fabs(minX) > 1e6f || std::fabs(maxX) > 1e6f || std::fabs(minY) > 1e6f || std::fabs(maxY) > 1e6f) {
      return false;
    }
    // Example: minX 10.2 and maxX 20.7 floor and ceil to 10 and 21, and one pixel more on each
    // side gives x 9, width 13.
    const GLint x0 = static_cast<GLint>(std::floor(minX)) - 1, y0 = static_cast<GLint>(std::floor(minY)) - 1;
    const GLint x1 = static_cast<GLint>(std::ceil(maxX)) + 1, y1 = static_cast<GLint>(std::ceil(maxY)) + 1;
    box[0] = x0;
    box[1] = y0;
    box[2] = x1 - x0;
    box[3] = y1 - y0;
    // Clipped to the viewport, so the box may end with zero width or height; callers drop such
    // boxes.
    intersect(box, viewport);
    return true;
  }

  // Whether the picture drawn on `quad` lies square on the frame and covers
  // every pixel of the viewport.
  bool covers(const stage::Point* quad, const float* mv) const {
    // Lets the caller tell whether the first picture overwrites every pixel of the frame.
    if (!valid) return false;
    float qx[4], qy[4];
    for (int i = 0; i < 4; ++i) {
      qx[i] = quad[i].x;
      qy[i] = 480 - quad[i].y;
    }
    float m[16];
    multiply(projection, mv, m);
    // Only a projection without perspective is handled here: with m[3] and m[7] zero and z zero, w
    // is the constant m[15].
    if (m[3] != 0 || m[7] != 0 || m[15] == 0) return false;
    float wx[4], wy[4];
    for (int i = 0; i < 4; ++i) {
      wx[i] = viewport[0] + ((m[0] * qx[i] + m[4] * qy[i] + m[12]) / m[15] + 1) * 0.5f * viewport[2];
      wy[i] = viewport[1] + ((m[1] * qx[i] + m[5] * qy[i] + m[13]) / m[15] + 1) * 0.5f * viewport[3];
      if (!std::isfinite(wx[i]) || !std::isfinite(wy[i])) return false;
    }
    // A rectangle with its sides along the axes: corners 0-1 and 3-2 share rows or columns.
    const bool rows = wy[0] == wy[1] && wy[3] == wy[2] && wx[0] == wx[3] && wx[1] == wx[2];
    const bool columns = wx[0] == wx[1] && wx[3] == wx[2] && wy[0] == wy[3] && wy[1] == wy[2];
    // A picture turned by a quarter turn passes through the columns test.
    if (!rows && !columns) return false;
    const float minX = std::min({wx[0], wx[1], wx[2], wx[3]}), maxX = std::max({wx[0], wx[1], wx[2], wx[3]});
    const float minY = std::min({wy[0], wy[1], wy[2], wy[3]}), maxY = std::max({wy[0], wy[1], wy[2], wy[3]});
    // The picture's bounds must reach or pass all four viewport edges.
    return minX <= static_cast<float>(viewport[0]) && minY <= static_cast<float>(viewport[1]) &&
           maxX >= static_cast<float>(viewport[0] + viewport[2]) && maxY >= static_cast<float>(viewport[1] + viewport[3]);
  }

  // Where a picture lies square on the frame (turned by quarter turns at
  // most), one box of frame pixels per visible part: each pixel goes to the
  // part its centre falls in, so the boxes do not overlap and a pixel outside
  // all of them reads only clear texels. False when the picture lies askew.
  bool partBoxes(const stage::Point* quad, const std::vector<Texture2D::Part>& parts, const float* mv,
                 std::vector<std::array<GLint, 4>>& out) const {
    float qx[4], qy[4];
    for (int i = 0; i < 4; ++i) {
      qx[i] = quad[i].x;
      qy[i] = 480 - quad[i].y;
    }
    // A parallelogram: both triangles map the picture the same way.
    if (std::fabs(qx[0] + qx[2] - qx[1] - qx[3]) > 1e-3f || std::fabs(qy[0] + qy[2] - qy[1] - qy[3]) > 1e-3f) {
      return false;
    }
    float m[16];
    multiply(projection, mv, m);
    if (m[3] != 0 || m[7] != 0 || m[15] == 0) return false;
    auto window = [&](float x, float y, float* wx, float* wy) {
      *wx = viewport[0] + ((m[0] * x + m[4] * y + m[12]) / m[15] + 1) * 0.5f * viewport[2];
      *wy = viewport[1] + ((m[1] * x + m[5] * y + m[13]) / m[15] + 1) * 0.5f * viewport[3];
    };
    float ox, oy, sx, sy, tx, ty;
    window(qx[0], qy[0], &ox, &oy);
    window(qx[1], qy[1], &sx, &sy);
    window(qx[3], qy[3], &tx, &ty);
    // ax, ay is the window step from corner 0 to corner 1, along the picture's s axis; bx, by is
    // the step to corner 3, along its t axis.
    const float ax = sx - ox, ay = sy - oy, bx = tx - ox, by = ty - oy;  // along the picture's width, its height
    // The tolerance scales with the picture's size on screen: a picture 100 by 50 pixels gives eps
    // 0.015.
    const float eps = 1e-4f * (std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by));
    // Straight means s runs along window x and t along y. Turned means s runs along y and t along
    // x, as after a quarter or three-quarter turn.
    const bool straight = std::fabs(ay) <= eps && std::fabs(bx) <= eps;
    const bool turned = std::fabs(ax) <= eps && std::fabs(by) <= eps;
    if (!(straight || turned) || !std::isfinite(ox) || !std::isfinite(oy)) return false;
    // The first pixel whose centre is at or past `edge`.
    auto pixel = [](float edge) { return static_cast<GLint>(std::ceil(edge - 0.5f)); };
    for (const Texture2D::Part& p : parts) {
      float x0, x1, y0, y1;
      if (straight) {
        // Parts are given in texture units; a flipped picture gives x1 < x0 or y1 < y0, so min and
        // max order them below.
        x0 = ox + ax * p.s0;
        x1 = ox + ax * p.s1;
        y0 = oy + by * p.t0;
        y1 = oy + by * p.t1;
      } else {
        x0 = ox + bx * p.t0;
        x1 = ox + bx * p.t1;
        y0 = oy + ay * p.s0;
        y1 = oy + ay * p.s1;
      }
      if (std::fabs(x0) > 1e6f || std::fabs(x1) > 1e6f || std::fabs(y0) > 1e6f || std::fabs(y1) > 1e6f) return false;
      // pixel(10.5) is 10 and pixel(10.6) is 11, because pixel 10's centre is at 10.5. Two parts
      // sharing an edge therefore meet without a gap or an overlap.
      const GLint px0 = std::min(pixel(x0), pixel(x1)), px1 = std::max(pixel(x0), pixel(x1));
      const GLint py0 = std::min(pixel(y0), pixel(y1)), py1 = std::max(pixel(y0), pixel(y1));
      std::array<GLint, 4> box{px0, py0, px1 - px0, py1 - py0};
      intersect(box.data(), viewport);
      // A part entirely off the viewport is dropped, so out can hold fewer boxes than there are
      // parts, even none, while the call still returns true.
      if (box[2] > 0 && box[3] > 0) out.push_back(box);
    }
    return true;
  }
};

}  // namespace

// Stage bounds come from the screen size in points; both tables are then reset and the display
// list is filled with -1.
Director* Director::init(DirMember* members, DirSprite* sprites, DirMovie* movie) {
  // The main screen's bounds in points; its origin is the corner.
  const platform::Device& screen = platform::Device::shared();
  movie->stageLeft = 0;
  movie->stageTop = 0;
  movie->stageRight = static_cast<int32_t>(screen.screenWidth());
  movie->stageBottom = static_cast<int32_t>(screen.screenHeight());
  clearAllMembers(members);
  clearAllSprites(sprites);
  // Load order restarts at 0. The first member loaded afterwards gets order 0, which the later
  // passes of unloadOldest never pick.
  nextLoadOrder_ = 0;
  std::fill(std::begin(spriteDisplayList_), std::end(spriteDisplayList_), -1);
  return this;
}

// ---------------------------------------------------------------- cast members

void Director::initMember(DirMember* members, int num) {
  // Only these fields are reset. unloadPriority, loadOrder, alignment, foreColor and the old-value
  // fields keep their contents, so defineBitmapMember and defineTextMember set them again.
  DirMember& m = members[num];
  m.type = kDirMemberEmpty;
  m.number = -1;
  m.loaded = false;
  m.name.clear();
  m.image.reset();
  m.text.clear();
  m.font.clear();
  m.oldText.clear();
  m.fontStyle.clear();
  m.width = 0;
  m.height = 0;
  m.regPoint = {0, 0};
  m.fontSize = 0;
  m.castLibNum = -1;
}

void Director::clearAllMembers(DirMember* members) {
  for (int i = 0; i < kDirMemberCount; ++i) initMember(members, i);
}

void Director::defineBitmapMember(DirMember* members, int num, const std::string& name, int regX, int regY,
                                  int castLibNum, int unloadPriority) {
  DirMember& m = members[num];
  stage::Point reg{static_cast<float>(regX), static_cast<float>(regY)};
  m.centerRegistered = false;
  // Both values 9999 mark a picture registered at its centre. regPoint stays {0,0} until
  // preloadMember learns the size and sets it to half of it.
  if (regX == 9999 && regY == 9999) {
    reg = {0, 0};
    m.centerRegistered = true;
  }
  m.name = name;
  m.type = kDirMemberBitmap;
  m.number = num;
  // Dropping the texture and clearing loaded makes the next preloadMember read the newly named
  // picture.
  m.image.reset();
  m.width = 0;
  m.height = 0;
  m.loaded = false;
  m.regPoint = reg;
  m.unloadPriority = unloadPriority;
  m.castLibNum = castLibNum;
  m.loadOrder = -1;
  m.text.clear();
  m.font.clear();
  m.alignment = 0;
  m.fontSize = 0;
  m.foreColor = 0;
  m.oldText.clear();
  m.oldFont.clear();
}

void Director::defineTextMember(DirMember* members, int num, int width, int height, const std::string& textKey,
                                const std::string& fontName, int fontSize, int alignment, uint32_t foreColor,
                                int castLibNum, int unloadPriority) {
  DirMember& m = members[num];
  // The text is looked up as a localised string by key, and the result is also stored as the old
  // text.
  std::string text = platform::Bundle::main().localizedString(textKey);
  m.text = text;
  m.oldText = text;
  m.font = fontName;
  m.oldFont = fontName;
  m.type = kDirMemberText;
  m.name.clear();
  m.number = num;
  m.image.reset();
  m.width = static_cast<uint32_t>(width);
  m.height = static_cast<uint32_t>(height);
  // Text members register at their centre using integer halves, so a width of 101 gives 50.
  m.regPoint = {static_cast<float>(m.width / 2), static_cast<float>(m.height / 2)};
  m.centerRegistered = true;
  m.loaded = false;
  m.fontSize = fontSize;
  m.foreColor = static_cast<int32_t>(foreColor);
  m.alignment = alignment;
  m.unloadPriority = unloadPriority;
  m.castLibNum = castLibNum;
  m.loadOrder = -1;
  // Takes the current values as the old ones, so reloadMember sees no change until a field is
  // edited.
  updateOldMemberValuesNum(members, num);
}

void Director::preloadMember(DirMember* members, int num) {
  DirMember& m = members[num];
  if (m.type == kDirMemberBitmap) {
    // A bitmap is read only once, while a text member is rendered again on every call.
    if (m.loaded) return;
    std::optional<platform::image::Image> picture;
    if (auto path = platform::Bundle::main().pathForResource(m.name, "png")) {
      platform::image::DecodeOptions options;
      options.premultiply = true;
      std::string error;
      picture = platform::image::load(*path, options, &error);
      if (!picture) platform::logDiag("stage", "cannot read %s: %s", path->c_str(), error.c_str());
    }
    // A missing or unreadable file still leaves the member loaded. initWithImage gets null, width
    // and height are 0 if no texture comes back, and loaded is set either way, so the read is not
    // retried.
    m.image = Texture2D::initWithImage(picture ? &*picture : nullptr);
    // Each load takes the next order number, and unloadOldest picks the lowest.
    m.loadOrder = nextLoadOrder_++;
    m.width = m.image ? m.image->width() : 0;
    m.height = m.image ? m.image->height() : 0;
    if (m.centerRegistered) m.regPoint = {static_cast<float>(m.width / 2), static_cast<float>(m.height / 2)};
    m.loaded = true;
  } else if (m.type == kDirMemberText) {
    m.image.reset();
    m.image = Texture2D::initWithColorStringDimensionsAlignmentFontNameFontSizeFontColor(
        m.text, {static_cast<float>(m.width), static_cast<float>(m.height)}, m.alignment, m.font,
        static_cast<float>(m.fontSize), static_cast<uint32_t>(m.foreColor));
    m.loadOrder = nextLoadOrder_++;
    m.loaded = true;
    // Rendering takes a new snapshot of the old values, so reloadMember compares against what is
    // on the texture.
    updateOldMemberValuesNum(members, num);
  }
}

bool Director::reloadMember(DirMember* members, int num, int32_t color) {
  DirMember& m = members[num];
  // A member that is not loaded yet is loaded now and counts as changed. A loaded bitmap is never
  // reloaded here.
  if (!m.loaded) {
    preloadMember(members, num);
    return true;
  }
  if (m.type != kDirMemberText) return false;
  // A colour of -1 means the sprite names none, which is the channel default. Any other colour
  // that differs is written into the member itself, so it holds for every sprite showing that
  // member.
  if (color != -1 && color != m.foreColor) {
    m.foreColor = color;
    preloadMember(members, num);
    return true;
  }
  // Compares against the snapshot taken at the last render; preloadMember refreshes the snapshot.
  const bool changed = m.width != m.oldWidth || m.height != m.oldHeight || m.regPoint.x != m.oldRegPoint.x ||
                       m.regPoint.y != m.oldRegPoint.y || m.alignment != m.oldAlignment ||
                       m.foreColor != m.oldColor || m.fontSize != m.oldFontSize ||
                       DirStringChanged(m.font, m.oldFont) || DirStringChanged(m.text, m.oldText);
  if (!changed) return false;
  preloadMember(members, num);
  return true;
}

bool Director::DirStringChanged(const std::string& a, const std::string& b) { return a != b; }

void Director::updateOldMemberValuesNum(DirMember* members, int num) {
  DirMember& m = members[num];
  if (m.type != kDirMemberText) return;
  m.oldText = m.text;
  m.oldFont = m.font;
  m.oldWidth = m.width;
  m.oldHeight = m.height;
  m.oldRegPoint = m.regPoint;
  m.oldAlignment = m.alignment;
  m.oldFontSize = m.fontSize;
  m.oldColor = m.foreColor;
}

// Loads every member of cast library lib that is not loaded yet, and renders its text members
// again.
void Director::preloadCastLib(DirMember* members, int lib) {
  for (int i = 0; i < kDirMemberCount; ++i)
    if (members[i].castLibNum == lib) preloadMember(members, i);
}

// Loads at most one member of lib per call and returns false while that happened. It returns true
// once all of them are loaded, so repeated calls spread the loading over frames.
bool Director::streamCastLib(DirMember* members, int lib) {
  for (int i = 0; i < kDirMemberCount; ++i) {
    if (members[i].castLibNum == lib && !members[i].loaded) {
      preloadMember(members, i);
      return false;
    }
  }
  return true;
}

// Drops the member's reference to its texture. Type, name, text and castLibNum stay, so
// preloadMember can load it again.
void Director::unloadMember(DirMember* members, int num) {
  DirMember& m = members[num];
  m.image.reset();
  m.loaded = false;
  m.loadOrder = -1;
}

void Director::unloadCastLib(DirMember* members, int lib) {
  for (int i = 0; i < kDirMemberCount; ++i)
    if (members[i].castLibNum == lib) unloadMember(members, i);
}

// Unloads at most one member per call: the earliest loaded one in the first pass that finds any.
void Director::unloadOldest(DirMember* members) {
  struct Pass {
    int32_t priority;
    int32_t minLoadOrder;
  };
  // Pass 1 takes priority 3 at any load order; passes 2 and 3 take priority 0 and then priority 2,
  // skipping load order 0. Members of any other priority, such as 1, are never chosen.
  const Pass passes[] = {{3, 0}, {0, 1}, {2, 1}};
  for (const Pass& pass : passes) {
    int found = -1;
    for (int i = 0; i < kDirMemberCount; ++i) {
      const DirMember& m = members[i];
      if (!m.loaded || m.unloadPriority != pass.priority || m.loadOrder < pass.minLoadOrder) continue;
      // Keeps the lowest loadOrder; when two orders are equal, the lower member number wins.
      if (found < 0 || m.loadOrder < members[found].loadOrder) found = i;
    }
    if (found >= 0) {
      unloadMember(members, found);
      return;
    }
  }
}

// Only textures and strings are cleared. Flags such as loaded and type, and the numbers, are left
// as they were.
void Director::cleanUpCastMembers(DirMember* members) {
  for (int i = 0; i < kDirMemberCount; ++i) {
    DirMember& m = members[i];
    m.image.reset();
    m.name.clear();
    m.text.clear();
    m.oldText.clear();
    m.font.clear();
    m.oldFont.clear();
  }
}

// ------------------------------------------------------------- sprite channels

void Director::initSpriteNum(DirSprite* sprites, int num) {
  DirSprite& s = sprites[num];
  s.spriteNum = static_cast<uint32_t>(num);
  s.member = -1;
  s.locH = 0;
  s.locV = 0;
  // Depth defaults to the channel number, so channels with untouched locZ draw in channel order.
  s.locZ = num;
  s.width = 0;
  s.height = 0;
  s.flipH = false;
  s.flipV = false;
  s.blend = 100;
  s.rotation = 0;
  s.visible = true;
  s.puppet = false;
  s.left = s.right = s.top = s.bottom = 0;
  s.rect = {};
  s.foreColor = -1;
  s.quad = {};
  s.drawQuad = {};
  s.backColor = 0;
  s.ink = 0;
  // The reset values become the baseline, so the next prepareForDisplay sees no change caused by
  // the reset itself.
  updateOldSpriteValuesNum(sprites, num);
}

void Director::clearAllSprites(DirSprite* sprites) {
  for (int i = 0; i < kDirSpriteCount; ++i) initSpriteNum(sprites, i);
}

void Director::clearRemainingSpritesNum(DirSprite* sprites, int num) {
  // Puppet channels keep their state; a negative num clears from channel 0.
  for (int i = std::max(num, 0); i < kDirSpriteCount; ++i)
    if (!sprites[i].puppet) initSpriteNum(sprites, i);
}

int Director::makeSpriteNumMemberLocHLocV(DirSprite* sprites, int num, int member, int locH, int locV) {
  // Returns -1 for a channel outside the table, otherwise the channel after resetting it. The
  // member is not range-checked here; prepareForDisplay logs and skips one beyond the cast.
  if (num < 0 || num >= kDirSpriteCount) return -1;
  initSpriteNum(sprites, num);
  sprites[num].member = member;
  sprites[num].locH = locH;
  sprites[num].locV = locV;
  return num;
}

void Director::puppetAllSpritesFlg(DirSprite* sprites, bool flag) {
  for (int i = 0; i < kDirSpriteCount; ++i) {
    sprites[i].puppet = flag;
    // Releasing puppets also turns off any custom quad, so the next preparation lays the sprite
    // out from its member.
    if (!flag) sprites[i].quadActive = false;
  }
}

void Director::updateOldSpriteValuesNum(DirSprite* sprites, int num) {
  DirSprite& s = sprites[num];
  s.oldMember = s.member;
  s.oldWidth = s.width;
  s.oldHeight = s.height;
  s.oldPuppet = s.puppet;
  s.oldQuad = s.quad;
}

// Works out the sprite's size, draw quad and stage box, comparing against the old values stored at
// the end of its last call. Only movie.stageBottom is read.
void Director::prepareForDisplay(DirMovie movie, DirSprite* sprites, int num, DirMember* members) {
  DirSprite& s = sprites[num];
  if (s.member < 0) return;
  if (!validMember(s.member)) {
    platform::logDiag("stage", "channel %d names member %d, beyond the cast", num, static_cast<int>(s.member));
    return;
  }
  DirMember& m = members[s.member];

  const bool quadChanged = !(s.quad == s.oldQuad);
  // This call loads or renders again a member when a sprite first shows it or when its text fields
  // changed. A sprite foreColor other than -1 is passed in as the new colour.
  const bool reloaded = reloadMember(members, s.member, s.foreColor);
  const bool memberChanged = reloaded || s.member != s.oldMember;
  const bool puppetChanged = s.puppet != s.oldPuppet;

  uint32_t w = s.width, h = s.height;
  // A new or reloaded member resets the size to its texture's size. A width or height edited since
  // the last call then wins: changing only s.width from 64 to 128 keeps the texture height and
  // gives width 128.
  if (memberChanged) {
    w = m.image ? m.image->width() : 0;
    h = m.image ? m.image->height() : 0;
  }
  if (s.width != s.oldWidth) w = s.width;
  if (s.height != s.oldHeight) h = s.height;

  // A new member or a change of puppet state turns the custom quad off. A quad changed since the
  // last call turns it on, and it stays on across frames until one of those happens.
  if (memberChanged || puppetChanged) s.quadActive = false;
  if (quadChanged) {
    s.drawQuad = s.quad;
    s.quadActive = true;
  }
  s.width = w;
  s.height = h;

  if (!s.quadActive) {
    // Registration scales with the drawn size: reg x 32 on a 64-wide member drawn 128 wide becomes
    // 64.
    float rx = m.regPoint.x, ry = m.regPoint.y;
    if (!(m.width == w && m.height == h)) {
      // A member without a size (missing picture) has no registration to scale.
      if (m.width != 0) rx = rx * static_cast<float>(w) / static_cast<float>(m.width);
      if (m.height != 0) ry = ry * static_cast<float>(h) / static_cast<float>(m.height);
    }
    float W = static_cast<float>(w), H = static_cast<float>(h);
    // Flipping negates both the size and the registration, so the quad mirrors about the
    // registration point; left/right and top/bottom are swapped back below.
    if (s.flipH) {
      W = -W;
      rx = -rx;
    }
    if (s.flipV) {
      H = -H;
      ry = -ry;
    }
    // Example: member 64 by 32 with reg (32,16), locH 100, locV 200 and B 480 gives pt0 (-32,464)
    // and pt2 (32,496), so the box is left 68, right 132, top 184, bottom 216.
    const float B = static_cast<float>(movie.stageBottom);
    s.drawQuad.pt[0] = {-rx, B - ry};
    s.drawQuad.pt[1] = {W - rx, B - ry};
    s.drawQuad.pt[2] = {W - rx, B - ry + H};
    s.drawQuad.pt[3] = {-rx, B - ry + H};
    s.left = static_cast<float>(s.locH) + s.drawQuad.pt[0].x;
    s.right = static_cast<float>(s.locH) + s.drawQuad.pt[2].x;
    if (s.right < s.left) std::swap(s.left, s.right);
    s.top = static_cast<float>(s.locV) + s.drawQuad.pt[0].y - B;
    s.bottom = static_cast<float>(s.locV) + s.drawQuad.pt[2].y - B;
    if (s.bottom < s.top) std::swap(s.top, s.bottom);
    // quad is overwritten with the laid-out box, and the old values taken at the end store it, so
    // only an edit by the caller turns on quad mode.
    s.quad.pt[0] = {s.left, s.top};
    s.quad.pt[1] = {s.right, s.top};
    s.quad.pt[2] = {s.right, s.bottom};
    s.quad.pt[3] = {s.left, s.bottom};
  } else {
    // In quad mode the box is the bounds of drawQuad's corners as given, not offset by locH or
    // locV.
    float left = 9999, right = -9999, top = 9999, bottom = -9999;
    for (const stage::Point& p : s.drawQuad.pt) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    s.left = left;
    s.right = right;
    s.top = top;
    s.bottom = bottom;
  }
  s.rect = {s.left, s.top, s.right, s.bottom};
  // A plain pointer into the member's texture, which stays alive at least while the member holds
  // it.
  s.drawImage = m.image.get();
  updateOldSpriteValuesNum(sprites, num);
}

void Director::displayAllSprites(DirMovie movie, DirSprite* sprites, DirMember* members) {
  // Prepares every channel that has a member, lists the visible ones touching the stage, sorts
  // them by locZ, then draws them. When the drawable still holds the last frame, only the changed
  // boxes are drawn again.
  std::fill(std::begin(spriteDisplayList_), std::end(spriteDisplayList_), -1);
  int count = 0;
  for (int c = 0; c < kDirSpriteCount; ++c) {
    DirSprite& s = sprites[c];
    if (s.member < 0) continue;
    prepareForDisplay(movie, sprites, c, members);
    // A sprite that only touches a stage edge still counts as on the stage: right equal to 0, or
    // top equal to stageBottom, is drawn.
    const bool offStage = s.right + static_cast<float>(movie.stageLeft) < 0 ||
                          s.left - static_cast<float>(movie.stageLeft) > static_cast<float>(movie.stageRight) ||
                          s.bottom < 0 || s.top > static_cast<float>(movie.stageBottom);
    if (s.visible && !offStage) spriteDisplayList_[count++] = c;
  }

  // Stable exchange sort by depth: equal depths keep channel order.
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 0; i + 1 < count; ++i) {
      if (sprites[spriteDisplayList_[i + 1]].locZ < sprites[spriteDisplayList_[i]].locZ) {
        std::swap(spriteDisplayList_[i], spriteDisplayList_[i + 1]);
        exchanged = true;
      }
    }
  }

  // Each blended picture is drawn only where it can change the frame: the
  // scissor box holds the part of its quad where it has visible texels, and an
  // opaque picture is drawn without blending. The pixels are the same.
  StageView view;
  // The caller's scissor state is read so it can be restored, and so the boxes can be cut to an
  // active scissor.
  const GLboolean scissorWasOn = glIsEnabled(GL_SCISSOR_TEST);
  GLint scissorBox[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
  // GL state is read only when something is listed. With count 0, view stays invalid and the frame
  // cannot be kept.
  if (count > 0) view.read();
  std::vector<StageDraw> draws;
  draws.reserve(static_cast<size_t>(count));
  bool blendingLeft = false;  // what the last channel leaves GL_BLEND at
  for (int k = 0; k < count; ++k) {
    const DirSprite& s = sprites[spriteDisplayList_[k]];
    // Opaque means the texture reports itself opaque and blend is above 99.5, which counts as 100.
    const bool opaqueDraw = s.drawImage && s.drawImage->isOpaque() && s.blend > 99.5f;
    // The first picture is drawn unblended, its transparent texels included.
    const bool blended = k != 0 && !opaqueDraw;
    // Taken before the skips below, so the GL_BLEND left at the end matches the last listed
    // channel even if it draws nothing.
    blendingLeft = blended;
    if (!s.drawImage) continue;
    // A blended picture with no visible texels cannot change any pixel. An unblended one still
    // writes its transparent texels, so it is kept.
    if (blended && s.drawImage->showsNothing()) continue;
    StageDraw d;
    d.image = s.drawImage;
    // The texture's serial, not its address, is what sameAs compares between frames.
    d.serial = s.drawImage->serial();
    d.blending = blended;
    d.blend = s.blend;
    d.quadActive = s.quadActive;
    d.x = spriteX(s, movie);
    d.y = spriteY(s, movie);
    d.rotation = s.rotation;
    std::copy(std::begin(s.drawQuad.pt), std::end(s.drawQuad.pt), d.quad.begin());
    float modelview[16];
    // A quad-mode picture uses the current model-view and a sprite uses the translate and rotate
    // that draw() applies, so the boxes match what GL rasterises.
    if (s.quadActive) {
      std::copy(std::begin(view.modelview), std::end(view.modelview), modelview);
    } else {
      spriteModelview(d.x, d.y, -s.rotation, modelview);
    }
    // The scissor boxes to draw the picture in, one pass each; none: draw it whole.
    if (blended && view.valid) {
      const auto& parts = s.drawImage->visibleParts();
      // A square-lying picture with several visible parts gets one tight box per part. Otherwise,
      // or with a single part, it gets one box around its visible content under the quad.
      if (parts.size() < 2 || !view.partBoxes(s.drawQuad.pt, parts, modelview, d.boxes)) {
        d.boxes.clear();
        PixelBox box;
        if (view.visibleBox(s.drawQuad.pt, s.drawImage->visibleContent(), modelview, box.data())) d.boxes.push_back(box);
      }
      // Boxes are cut to an active caller scissor. A blended picture left with no box would draw
      // nothing, so it is skipped.
      std::erase_if(d.boxes, [&](PixelBox& box) {
        if (scissorWasOn) intersect(box.data(), scissorBox);
        return box[2] <= 0 || box[3] <= 0;
      });
      if (d.boxes.empty()) continue;
    }
    // area bounds every pixel the picture can touch: the hull of its boxes, else the projected
    // whole picture, else the full viewport when neither can be worked out. changedAreas uses it
    // as the picture's damage.
    if (!d.boxes.empty()) {
      d.area = d.boxes.front();
      for (const PixelBox& b : d.boxes) d.area = hull(d.area, b);
    } else if (!view.valid || !view.visibleBox(s.drawQuad.pt, stage::Rect{{0, 0}, {1, 1}}, modelview, d.area.data())) {
      std::copy(std::begin(view.viewport), std::end(view.viewport), d.area.begin());
    }
    draws.push_back(std::move(d));
  }

  // The GL state of one picture's drawing.
  bool blendingOn = false, stateSet = false;
  float blendSet = -1;
  // Issues GL calls only when a value differs from what the last picture set, starting with
  // nothing known.
  auto setState = [&](const StageDraw& d) {
    if (!stateSet || blendingOn != d.blending) {
      if (d.blending) {
        glEnable(GL_BLEND);
      } else {
        glDisable(GL_BLEND);
      }
      blendingOn = d.blending;
    }
    if (!stateSet) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // textures hold premultiplied alpha
    // Blend above 99.5 draws texels as stored. Lower values modulate by a premultiplied grey:
    // blend 50 gives colour 0.5 on all four channels, halving each premultiplied texel.
    const float mode = d.blend > 99.5f ? 100.0f : d.blend;
    if (!stateSet || mode != blendSet) {
      if (mode > 99.5f) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
      } else {
        const float a = mode / 100.0f;
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(a, a, a, a);
      }
      blendSet = mode;
    }
    stateSet = true;
  };
  auto draw = [&](const StageDraw& d) {
    // Sprites are placed from the identity model-view, replacing the caller's, while the
    // projection is kept. Quad-mode pictures draw with the current model-view as it stands.
    if (d.quadActive) {
      d.image->drawAtQuad(d.quad.data());
    } else {
      glPushMatrix();
      glLoadIdentity();
      glTranslatef(d.x, d.y, 0);
      glRotatef(-d.rotation, 0, 0, 1);
      d.image->drawAtQuad(d.quad.data());
      glPopMatrix();
    }
  };

  platform::gl::Surface* surface = platform::gl::Surface::current();
  std::vector<PixelBox> changed;
  const PixelBox viewport{view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]};
  // Pictures of the engine's loader set texture unit state for whatever is
  // drawn after them: a frame with one is drawn whole.
  bool keepable = surface && view.valid && !scissorWasOn && !draws.empty() && !draws.front().blending &&
                  std::all_of(draws.begin(), draws.end(), [](const StageDraw& d) { return d.image->name() != 0; });
  // So far keeping needs a current surface, a valid view, no caller scissor, at least one picture,
  // an unblended first picture and every texture with a GL name other than 0. The first picture
  // must also lie square and fill the viewport, so it overwrites every pixel.
  if (keepable) {
    const StageDraw& first = draws.front();
    float modelview[16];
    if (first.quadActive) {
      std::copy(std::begin(view.modelview), std::end(view.modelview), modelview);
    } else {
      spriteModelview(first.x, first.y, -first.rotation, modelview);
    }
    keepable = view.covers(first.quad.data(), modelview);
  }
  // What others drew over the kept frame is drawn again as well.
  const bool redrawChanged = keepable && kept_.valid && kept_.surface == surface->id() &&
                             surface->contentKept(kept_.stamp, &changed) && kept_.viewport == viewport &&
                             std::equal(kept_.projection.begin(), kept_.projection.end(), view.projection) &&
                             std::equal(kept_.modelview.begin(), kept_.modelview.end(), view.modelview) &&
                             changedAreas(draws, viewport, &changed);
  // A partial redraw needs all of these: a kept last frame on the same surface, content kept since
  // its stamp (changed receives what others drew since), the same viewport and matrices, and
  // changedAreas finding few enough differing pixels.
  if (redrawChanged) {
    // The drawable still holds the last frame: every picture is drawn again
    // in order, but only over the boxes where a picture differs. The boxes do
    // not overlap, so no pixel is blended twice.
    glEnable(GL_SCISSOR_TEST);
    for (const PixelBox& area : changed) {
      for (const StageDraw& d : draws) {
        // A picture whose area misses the changed box cannot affect it. The others draw in the
        // same order as a full frame, clipped to the box.
        if (!overlaps(d.area, area)) continue;
        setState(d);
        if (d.boxes.empty()) {
          glScissor(area[0], area[1], area[2], area[3]);
          draw(d);
          continue;
        }
        for (PixelBox box : d.boxes) {
          // Each picture's own boxes are cut to the changed area, so it draws only inside both.
          intersect(box.data(), area.data());
          if (box[2] <= 0 || box[3] <= 0) continue;
          glScissor(box[0], box[1], box[2], box[3]);
          draw(d);
        }
      }
    }
    // The scissor test was off on entry, as keepable requires, so it is turned off again after the
    // caller's box is restored.
    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    glDisable(GL_SCISSOR_TEST);
  } else {
    // ownBox says whether the scissor currently holds one of these boxes rather than the caller's.
    // A picture without boxes first restores the caller's box and test state, then draws whole.
    bool ownBox = false;
    for (const StageDraw& d : draws) {
      setState(d);
      if (d.boxes.empty()) {
        if (ownBox) {
          glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
          if (!scissorWasOn) glDisable(GL_SCISSOR_TEST);
          ownBox = false;
        }
        draw(d);
        continue;
      }
      for (const PixelBox& box : d.boxes) {
        glScissor(box[0], box[1], box[2], box[3]);
        // When the caller's scissor was already on, the boxes were cut to it, so the test simply
        // stays on.
        if (!scissorWasOn && !ownBox) glEnable(GL_SCISSOR_TEST);
        ownBox = true;
        draw(d);
      }
    }
    if (ownBox) {
      glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
      if (!scissorWasOn) glDisable(GL_SCISSOR_TEST);
    }
  }
  // With any channel listed, GL_BLEND ends as the last listed channel asked, even one that drew
  // nothing, and the premultiplied blend function is set. Texture mode and colour go back to
  // replace and white in every case.
  if (count > 0) {
    // The blending the last channel asks for, drawn or not.
    if (blendingLeft) {
      glEnable(GL_BLEND);
    } else {
      glDisable(GL_BLEND);
    }
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);

  // A frame whose first picture covers the whole view can be kept: no pixel of
  // it depends on what the drawable held before.
  kept_.valid = keepable;
  // A frame that cannot be kept marks kept_ invalid, so the next frame is drawn whole.
  if (keepable) {
    kept_.surface = surface->id();
    kept_.stamp = surface->keepContent();
    std::copy(std::begin(view.projection), std::end(view.projection), kept_.projection.begin());
    std::copy(std::begin(view.modelview), std::end(view.modelview), kept_.modelview.begin());
    kept_.viewport = viewport;
    // The draws move into kept_ so the next frame's changedAreas can compare against them.
    kept_.draws = std::move(draws);
  } else {
    kept_.draws.clear();
  }
}

bool Director::StageDraw::sameAs(const StageDraw& o) const {
  // Uses exact float equality, so any moved, turned or re-blended picture counts as different.
  // Boxes and area are not compared.
  return serial == o.serial && blending == o.blending && blend == o.blend && quadActive == o.quadActive &&
         x == o.x && y == o.y && rotation == o.rotation && quad == o.quad;
}

bool Director::changedAreas(const std::vector<StageDraw>& now, const PixelBox& viewport,
                            std::vector<PixelBox>* out) const {
  const std::vector<StageDraw>& was = kept_.draws;
  // The pictures of both frames lined up in order, as many as can be, by the
  // longest common run; every other one changed. A pixel that no changed
  // picture covers is drawn by the same pictures, in the same order, as before.
  const size_t m = was.size(), n = now.size();
  // uint16_t is enough because neither frame lists more than kDirSpriteCount pictures.
  std::vector<uint16_t> longest((m + 1) * (n + 1), 0);  // longest common run of was[i..] and now[j..]
  auto at = [&](size_t i, size_t j) -> uint16_t& { return longest[i * (n + 1) + j]; };
  for (size_t i = m; i-- > 0;) {
    for (size_t j = n; j-- > 0;) {
      // A longest-common-subsequence table filled from the ends: a matching pair extends the
      // diagonal, and any other pair takes the better of the two skips.
      at(i, j) = was[i].sameAs(now[j]) ? static_cast<uint16_t>(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<PixelBox> boxes;
  auto addBox = [&](PixelBox b) {
    intersect(b.data(), viewport.data());
    if (b[2] > 0 && b[3] > 0) boxes.push_back(b);
  };
  // The areas others drew over, passed in through out, start the list.
  for (const PixelBox& b : *out) addBox(b);
  auto add = [&](const StageDraw& d) { addBox(d.area); };
  size_t i = 0, j = 0;
  while (i < m && j < n) {
    // An unmatched old picture's area must be drawn again to erase it, and an unmatched new one's
    // to show it. Example: with A B C before and A C now, only B's area is added.
    if (was[i].sameAs(now[j])) {
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      add(was[i++]);
    } else {
      add(now[j++]);
    }
  }
  while (i < m) add(was[i++]);
  while (j < n) add(now[j++]);
  // Redrawing most of the frame box by box costs more than drawing it whole.
  const double whole = static_cast<double>(viewport[2]) * viewport[3];
  double sum = 0;
  for (const PixelBox& b : boxes) sum += static_cast<double>(b[2]) * b[3];
  // Checked before merging: with a 320 by 480 viewport, more than 76800 changed pixels makes the
  // frame draw whole.
  if (sum > kMostRedrawn * whole) return false;
  *out = disjointBoxes(std::move(boxes), kMostChangedBoxes);
  // Merging into at most kMostChangedBoxes disjoint boxes can grow the area, so the sum is checked
  // again.
  sum = 0;
  for (const PixelBox& b : *out) sum += static_cast<double>(b[2]) * b[3];
  return sum <= kMostRedrawn * whole;
}

// ------------------------------------------------------------------ the score

const platform::Dictionary* Director::goToFramePlstLabel(DirMovie movie, DirSprite* sprites, DirMember* members,
                                                         const platform::Dictionary& score,
                                                         const std::string& label) {
  // A label that is missing, or names something other than a dictionary, gives null.
  const platform::Value* found = score.find(label);
  const platform::Dictionary* frame = found && found->isDictionary() ? &found->dictionary() : nullptr;
  // The frame already applied is returned without touching any sprite. This function does not set
  // movie.theFrame; it only returns the frame.
  if (frame == movie.theFrame) return frame;

  // Every non-puppet channel is reset before the frame's entries go in, so a missing or empty
  // frame leaves them all cleared.
  clearRemainingSpritesNum(sprites, 0);
  if (!frame || frame->empty()) return frame;

  for (const auto& [key, entry] : *frame) {
    // Values are read in this order: channel, member, locH, locV, width, height, rotation, blend,
    // flipH, flipV. Values past the tenth are ignored.
    if (!entry.isArray() || entry.array().size() < 10) {
      platform::logDiag("stage", "score frame \"%s\": entry %s is not ten values", label.c_str(), key.c_str());
      continue;
    }
    const platform::Array& e = entry.array();
    const int64_t c = entryInt(e[0]);
    if (c < 0 || c >= kDirSpriteCount) {
      platform::logDiag("stage", "score frame \"%s\": channel %lld is not on the stage", label.c_str(),
                        static_cast<long long>(c));
      continue;
    }
    DirSprite& s = sprites[c];
    if (s.puppet) continue;
    s.member = toInt32(entryInt(e[1]));
    s.locH = toInt32(entryInt(e[2]));
    s.locV = toInt32(entryInt(e[3]));
    s.width = static_cast<uint32_t>(toInt32(entryInt(e[4])));
    s.height = static_cast<uint32_t>(toInt32(entryInt(e[5])));
    s.rotation = static_cast<float>(toInt32(entryInt(e[6])));
    s.blend = static_cast<float>(toInt32(entryInt(e[7])));
    // Flips read only the low byte, so 1 and 257 count as true and 256 as false.
    s.flipH = static_cast<uint8_t>(entryInt(e[8])) != 0;
    s.flipV = static_cast<uint8_t>(entryInt(e[9])) != 0;
    // Each channel is prepared as it is read, which loads its member now and stores its old
    // values.
    prepareForDisplay(movie, sprites, static_cast<int>(c), members);
  }
  return frame;
}
