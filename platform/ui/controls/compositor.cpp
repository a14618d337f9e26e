/*
 * Composites the UI's view trees over a GL frame. paintView draws each root with cairo into an
 * RGBA bitmap. The part with visible pixels goes into a power-of-two texture, kept in a Layer per
 * root and per GL surface. drawQuadsOverGL draws that box as a textured quad and puts back the
 * fixed-function state it changed. A layer is repainted only when View::appearanceGeneration() or
 * the frame size differs from its last paint, and a running animation bumps the generation on
 * every frame. Views registered through setDrawsWithGL() are cleared to transparent so the GL
 * picture under them shows, and drawWindowsOverGL() draws every window's tree in stacking order.
 */
#include "platform/ui/controls/compositor.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gl/gl.h"
#include "platform/gl/surface.h"
#include "platform/image/cairo_image.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace {

// A NaN alpha fails the test too, so such a view counts as hidden.
bool visible(const View& v) { return !v.isHidden() && v.presentation().alpha > 0; }

std::vector<std::weak_ptr<View>>& glViews() {
  // Allocated once and never freed, so it still exists for calls made while statics are being
  // destroyed.
  static auto* views = new std::vector<std::weak_ptr<View>>;
  return *views;
}

void paintView(cairo_t* cr, View& v) {
  const View::Presentation shown = v.presentation();
  if (v.isHidden() || !(shown.alpha > 0)) return;
  const Rect f = shown.frame;
  const Rect b = v.bounds();
  cairo_save(cr);
  // With no transform and no size change, a translation alone maps the bounds origin onto the
  // frame origin.
  if (shown.transform.isIdentity() && f.size == b.size) {
    cairo_translate(cr, f.origin.x - b.origin.x, f.origin.y - b.origin.y);
  } else {
    // About the centre: the transform, then the bounds stretched over the
    // drawn size while an animation changes it.
    const AffineTransform& t = shown.transform;
    cairo_translate(cr, f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    // Stretching is skipped for empty bounds; 100 by 50 bounds drawn into a 200 by 50 frame scale
    // x by 2.
    if (b.size.width > 0 && b.size.height > 0) cairo_scale(cr, f.size.width / b.size.width, f.size.height / b.size.height);
    // Puts the bounds' centre at the origin, so the transform and the scale act about the centre.
    cairo_translate(cr, -b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2);
  }
  if (v.clipsToBounds()) {
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
  }
  // A view's alpha applies to it and its subviews together.
  const bool group = shown.alpha < 1;
  // Inside the group, overlapping subviews blend with each other first, and the whole is then
  // faded once.
  if (group) cairo_push_group(cr);
  if (drawsWithGL(&v)) {
    // The GL frame shows here: what was painted behind this view is covered.
    cairo_save(cr);
    // CLEAR makes the pixels fully transparent instead of painting a colour over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_fill(cr);
    cairo_restore(cr);
  } else {
    paint::fillRect(cr, b, v.backgroundColor());
  }
  // Only drawn views add content of their own; every other view shows just its background and
  // subviews.
  if (auto* drawn = dynamic_cast<DrawnView*>(&v)) {
    cairo_save(cr);
    drawn->drawRect(cr, b);
    cairo_restore(cr);
  }
  v.clearNeedsDisplay();
  const auto children = v.subviews();  // keep them alive while painting
  for (const auto& child : children) paintView(cr, *child);
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, shown.alpha);
  }
  cairo_restore(cr);
}

// The rectangle of texture space a bitmap covers: textures are powers of two.
int powerOfTwo(int n) {
  // The smallest power of two not below n: 320 and 480 both give 512, 512 stays 512, and 1 or less
  // gives 1.
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

void setDrawsWithGL(const std::shared_ptr<View>& view, bool on) {
  auto& views = glViews();
  // Removes the view's own entry and every expired one, so turning a view on twice never lists it
  // twice.
  std::erase_if(views, [&](const std::weak_ptr<View>& w) {
    auto v = w.lock();
    return !v || v == view;
  });
  if (on && view) views.push_back(view);
}

bool drawsWithGL(const View* view) {
  for (const auto& w : glViews()) {
    // A linear scan; expired entries are skipped here and pruned only by the next setDrawsWithGL
    // call.
    if (auto v = w.lock(); v && v.get() == view) return true;
  }
  return false;
}

// True when painting the tree would put down any pixel, so renderViewTree can skip building a
// bitmap that would stay empty.
bool viewTreePaints(const View& root) {
  if (!visible(root)) return false;
  const Rect area = root.bounds();
  const auto& children = root.subviews();
  // The last subview is on top, so children are checked front to back.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const View& child = **it;
    if (viewTreePaints(child)) return true;
    // A GL view over the whole of this view hides everything behind it.
    const Rect f = child.frame();
    // The child's frame and the root's bounds are both in the root's coordinates; a GL child
    // covering all of it hides the earlier children and the root's own background.
    if (drawsWithGL(&child) && visible(child) && f.minX() <= area.minX() && f.minY() <= area.minY() &&
        f.maxX() >= area.maxX() && f.maxY() >= area.maxY()) {
      return false;
    }
  }
  // Any drawn view counts as painting, whatever its drawRect does, and a GL root paints nothing of
  // its own.
  return !drawsWithGL(&root) && (root.backgroundColor().alpha > 0 || dynamic_cast<const DrawnView*>(&root));
}

std::optional<std::vector<std::uint8_t>> renderViewTree(const View& root, int width, int height) {
  // Each side is capped at 8192 pixels, and a tree that paints nothing gives no bitmap rather than
  // a blank one.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || !viewTreePaints(root)) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  const Rect screen = Screen::bounds();
  // Points to pixels: a 320 by 480 point screen rendered at 640 by 960 draws at scale 2 on each
  // axis.
  cairo_scale(cr, width / screen.size.width, height / screen.size.height);
  // paintView clears each view's redraw flag, so it takes the root as non-const.
  paintView(cr, const_cast<View&>(root));
  cairo_destroy(cr);
  std::vector<std::uint8_t> rgba = image::rgbaFromCairoSurface(surface);
  cairo_surface_destroy(surface);
  return rgba;
}

namespace {

// What was last composited for one root view in one GL context: the painted
// bitmap stays in its texture until a view changes.
struct Layer {
  // The layer is keyed by this address; `alive` tells whether the address still means the same
  // view.
  const View* root = nullptr;
  std::weak_ptr<const View> alive;
  bool tracked = false;  // `alive` can tell when the root is gone
  // Id of the GL surface the texture was made in; 0 when no surface was current.
  std::uint64_t surface = 0;
  // The appearance generation the bitmap was painted at.
  std::uint64_t generation = 0;
  // Pixel size of the last paint, compared against each frame's size.
  int width = 0, height = 0;
  GLuint texture = 0;
  // Allocated texture size, each side a power of two no smaller than width and height.
  int texWidth = 0, texHeight = 0;
  // False when the last paint failed or had no visible pixel; then nothing is drawn.
  bool content = false;
  // The part of the bitmap with visible pixels: [x0, x1) x [y0, y1), top row first.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::vector<Layer>& layers() {
  static auto* all = new std::vector<Layer>;
  return *all;
}

// Counts of paints, uploads and draws, read through compositorCounts().
CompositorCounts gCounts;

std::uint64_t currentSurfaceId() {
  const gl::Surface* s = gl::Surface::current();
  return s ? s->id() : 0;
}

void dropTexture(Layer& layer, std::uint64_t surface) {
  // A texture of another context went with it, or cannot be reached from here.
  if (layer.texture != 0 && layer.surface == surface) glDeleteTextures(1, &layer.texture);
  // The id is forgotten either way, so the same texture is never deleted twice.
  layer.texture = 0;
}

Layer& layerFor(const View* root, std::uint64_t surface) {
  auto& all = layers();
  // Every lookup prunes: a layer whose root is gone, or one made for this root in another surface,
  // loses its texture and its entry.
  std::erase_if(all, [&](Layer& l) {
    const bool gone = l.tracked && l.alive.expired();
    // A root drawn in a new context starts afresh there.
    const bool moved = l.root == root && l.surface != surface;
    if (gone || moved) dropTexture(l, surface);
    return gone || moved;
  });
  for (Layer& l : all) {
    // A root that had no shared owner is matched by address alone.
    if (l.root == root && (!l.tracked || !l.alive.expired())) return l;
  }
  Layer l;
  l.root = root;
  // weak_from_this() is empty for a view not owned by a shared_ptr, and such a layer stays
  // untracked.
  l.alive = root->weak_from_this();
  l.tracked = !l.alive.expired();
  l.surface = surface;
  // The new layer's size is 0, so any frame that can be drawn differs from it and forces a first
  // paint.
  return all.emplace_back(std::move(l));
}

// The smallest box holding every pixel with some alpha; false when there is none.
bool visibleBox(const std::vector<std::uint8_t>& rgba, int width, int height, Layer& layer) {
  // Starts inverted, with x0 at width and x1 at 0, so the first visible pixel sets all four.
  int x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + static_cast<size_t>(y) * width * 4;
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x) {
      // Only the alpha byte, the fourth of each pixel, is tested.
      if (row[x * 4 + 3] != 0) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    // Rows are scanned top to bottom, so the last row with a visible pixel ends the box.
    y1 = y + 1;
  }
  // Example: in a 4 by 3 bitmap with alpha only at (1, 1) and (2, 2) the box is x 1 to 3 and y 1
  // to 3; with no alpha at all, x1 stays 0 and nothing is stored.
  if (x1 <= x0) return false;
  layer.x0 = x0;
  layer.y0 = y0;
  layer.x1 = x1;
  layer.y1 = y1;
  return true;
}

// Repaints the layer's bitmap and uploads what shows of it. The rows around
// the visible box are uploaded too: they are what the filter reads at its edge.
void repaint(Layer& layer, const View& root, int width, int height) {
  // Generation and size are recorded before painting, so a failed or empty paint is not retried
  // until something changes.
  layer.generation = View::appearanceGeneration();
  layer.width = width;
  layer.height = height;
  auto pixels = renderViewTree(root, width, height);
  if (pixels) ++gCounts.paints;
  layer.content = pixels && visibleBox(*pixels, width, height, layer);
  // The old texture stays allocated but is not drawn while content is false.
  if (!layer.content) return;

  GLint bound = 0, unpack = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  const int tw = powerOfTwo(width), th = powerOfTwo(height);
  // Storage is reallocated only when the power-of-two size changes: going from 300 to 320 wide
  // keeps the same 512-wide texture.
  if (layer.texture == 0 || layer.texWidth != tw || layer.texHeight != th) {
    if (layer.texture == 0) glGenTextures(1, &layer.texture);
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null data pointer only allocates; the pixels come from the sub-image upload below.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    layer.texWidth = tw;
    layer.texHeight = th;
  } else {
    glBindTexture(GL_TEXTURE_2D, layer.texture);
  }
  // One spare row above and one below, clamped to the bitmap: a box with y0 10 and y1 20 in a
  // 480-row bitmap uploads from top 9 to bottom 21, twelve rows.
  const int top = std::max(layer.y0 - 1, 0), bottom = std::min(layer.y1 + 1, height);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Whole rows go up, so the source pointer simply starts at row `top` of the bitmap.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, width, bottom - top, GL_RGBA, GL_UNSIGNED_BYTE,
                  pixels->data() + static_cast<size_t>(top) * width * 4);
  ++gCounts.uploads;
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

}  // namespace

CompositorCounts compositorCounts() { return gCounts; }

namespace {

// Draws quads over the whole frame, leaving the frame's own GL state as it
// found it: textured from `texture` (premultiplied), or in their own colours
// when `texture` is 0.
void drawQuadsOverGL(GLuint texture, int texWidth, int texHeight, int width, int height,
                     const std::vector<OverlayQuad>& quads) {
  // With no quads or no frame size, GL and the surface are left untouched.
  if (quads.empty() || width <= 0 || height <= 0) return;
  // What a drawer kept in the frame is no longer all there is: here, in
  // window pixels (rows bottom up), with a pixel to spare.
  if (gl::Surface* s = gl::Surface::current()) {
    // Both corners of each quad feed the bounds, so a flipped quad with x1 below x0 is covered as
    // well.
    float x0 = quads.front().x0, x1 = quads.front().x1, y0 = quads.front().y0, y1 = quads.front().y1;
    for (const OverlayQuad& q : quads) {
      x0 = std::min({x0, q.x0, q.x1});
      x1 = std::max({x1, q.x0, q.x1});
      y0 = std::min({y0, q.y0, q.y1});
      y1 = std::max({y1, q.y0, q.y1});
    }
    if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)) {
      // Each bound is first held to one pixel outside the frame, then floored or ceiled, padded by
      // one and clamped to the frame.
      const int left = std::max(static_cast<int>(std::floor(std::max(x0, -1.0f))) - 1, 0);
      const int right = std::min(static_cast<int>(std::ceil(std::min(x1, width + 1.0f))) + 1, width);
      const int top = std::max(static_cast<int>(std::floor(std::max(y0, -1.0f))) - 1, 0);
      const int bottom = std::min(static_cast<int>(std::ceil(std::min(y1, height + 1.0f))) + 1, height);
      // Rows flip to bottom-up here: a box with top 9 and bottom 21 on a 480-row frame starts at
      // row 459 and is 12 rows high.
      s->touchContent(gl::Surface::PixelBox{left, height - bottom, right - left, bottom - top});
    } else {
      // Infinite or NaN bounds mark the whole content instead.
      s->touchContent();
    }
  }
  // What the frame's own drawing had set, put back afterwards.
  GLint viewport[4], matrixMode = GL_MODELVIEW, boundTexture = 0, activeTexture = GL_TEXTURE0,
                     clientTexture = GL_TEXTURE0, arrayBuffer = 0, unpack = 4, blendSrc = GL_ONE,
                     blendDst = GL_ZERO, envMode = GL_MODULATE;
  GLfloat color[4] = {1, 1, 1, 1};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientTexture);
  // Unit 0 is the unit drawn with, so the texture binding below is read and later restored for it.
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glGetIntegerv(GL_BLEND_SRC, &blendSrc);
  glGetIntegerv(GL_BLEND_DST, &blendDst);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  glGetFloatv(GL_CURRENT_COLOR, color);
  const GLenum caps[] = {GL_TEXTURE_2D, GL_BLEND,    GL_DEPTH_TEST,     GL_LIGHTING,      GL_CULL_FACE,
                         GL_ALPHA_TEST, GL_FOG,      GL_SCISSOR_TEST,   GL_COLOR_MATERIAL, GL_STENCIL_TEST,
                         GL_DITHER};
  GLboolean capOn[std::size(caps)];
  for (size_t i = 0; i < std::size(caps); ++i) capOn[i] = glIsEnabled(caps[i]);
  const GLenum arrays[] = {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY};
  GLboolean arrayOn[std::size(arrays)];
  for (size_t i = 0; i < std::size(arrays); ++i) arrayOn[i] = glIsEnabled(arrays[i]);
  GLint vertexSize = 4, vertexType = GL_FLOAT, vertexStride = 0, texSize = 4, texType = GL_FLOAT, texStride = 0;
  GLvoid* vertexPointer = nullptr;
  GLvoid* texPointer = nullptr;
  glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &vertexSize);
  glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &vertexType);
  glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &vertexStride);
  glGetPointerv(GL_VERTEX_ARRAY_POINTER, &vertexPointer);
  glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &texSize);
  glGetIntegerv(GL_TEXTURE_COORD_ARRAY_TYPE, &texType);
  glGetIntegerv(GL_TEXTURE_COORD_ARRAY_STRIDE, &texStride);
  glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &texPointer);

  // Identity on all three stacks lets the vertices be given directly in clip space.
  for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
    glMatrixMode(mode);
    glPushMatrix();
    glLoadIdentity();
  }
  glViewport(0, 0, width, height);
  // Every listed capability is switched off and then only blending is turned back on, so the
  // frame's depth, stencil, fog and the rest cannot affect the quads.
  for (size_t i = 0; i < std::size(caps); ++i) glDisable(caps[i]);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied
  // The vertex data comes from client memory, so no buffer may stay bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  // Pixels (top row first) to clip space, texels to texture space.
  const GLfloat tw = static_cast<GLfloat>(std::max(texWidth, 1)), th = static_cast<GLfloat>(std::max(texHeight, 1));
  auto vertices = [&](const OverlayQuad& q, GLfloat* v, GLfloat* t) {
    // Pixels to clip space: on a 320-wide frame x 0 maps to -1 and 320 maps to 1, and y is flipped
    // so that row 0 is the top.
    const GLfloat left = -1 + 2.0f * q.x0 / width, right = -1 + 2.0f * q.x1 / width;
    const GLfloat top = 1 - 2.0f * q.y0 / height, bottom = 1 - 2.0f * q.y1 / height;
    const GLfloat vs[] = {left, bottom, right, bottom, left, top, right, top};
    // Texels are divided by the power-of-two size: u 320 on a 512-wide texture gives 0.625.
    const GLfloat ts[] = {q.u0 / tw, q.v1 / th, q.u1 / tw, q.v1 / th, q.u0 / tw, q.v0 / th, q.u1 / tw, q.v0 / th};
    std::copy(std::begin(vs), std::end(vs), v);
    std::copy(std::begin(ts), std::end(ts), t);
  };
  if (texture != 0) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // REPLACE takes each texel as it is and ignores the current colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // One draw for all quads: two triangles each.
    std::vector<GLfloat> v, t;
    v.reserve(quads.size() * 12);
    t.reserve(quads.size() * 12);
    for (const OverlayQuad& q : quads) {
      GLfloat qv[8], qt[8];
      vertices(q, qv, qt);
      // The corners are bottom-left, bottom-right, top-left and top-right, and triangles 0-1-2 and
      // 2-1-3 cover the quad.
      for (int k : {0, 1, 2, 2, 1, 3}) {
        v.insert(v.end(), {qv[k * 2], qv[k * 2 + 1]});
        t.insert(t.end(), {qt[k * 2], qt[k * 2 + 1]});
      }
    }
    glVertexPointer(2, GL_FLOAT, 0, v.data());
    glTexCoordPointer(2, GL_FLOAT, 0, t.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 2));
  } else {
    // Texturing is already off from the capability loop, so each quad takes only its own colour.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    for (const OverlayQuad& q : quads) {
      GLfloat qv[8], qt[8];
      vertices(q, qv, qt);
      glColor4ub(q.color[0], q.color[1], q.color[2], q.color[3]);
      glVertexPointer(2, GL_FLOAT, 0, qv);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
  }
  ++gCounts.draws;

  // Puts back the colour the quads replaced, then the arrays, capabilities and bindings as they
  // were read.
  glColor4f(color[0], color[1], color[2], color[3]);
  glVertexPointer(vertexSize, static_cast<GLenum>(vertexType), vertexStride, vertexPointer);
  glTexCoordPointer(texSize, static_cast<GLenum>(texType), texStride, texPointer);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
  for (size_t i = 0; i < std::size(arrays); ++i) {
    if (arrayOn[i]) {
      glEnableClientState(arrays[i]);
    } else {
      glDisableClientState(arrays[i]);
    }
  }
  for (size_t i = 0; i < std::size(caps); ++i) {
    if (capOn[i]) {
      glEnable(caps[i]);
    } else {
      glDisable(caps[i]);
    }
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
  glBlendFunc(static_cast<GLenum>(blendSrc), static_cast<GLenum>(blendDst));
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
  // Popped in the reverse order of the pushes.
  for (GLenum mode : {GL_TEXTURE, GL_MODELVIEW, GL_PROJECTION}) {
    glMatrixMode(mode);
    glPopMatrix();
  }
  glMatrixMode(static_cast<GLenum>(matrixMode));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // Restored last, after the unit 0 binding, so that binding goes back on the unit it was read
  // from.
  glActiveTexture(static_cast<GLenum>(activeTexture));
  glClientActiveTexture(static_cast<GLenum>(clientTexture));
}

// The box [x0, x1) x [y0, y1) of a texture, drawn where it belongs on the frame.
void drawTextureBoxOverGL(GLuint texture, int texWidth, int texHeight, int width, int height, int x0, int y0,
                          int x1, int y1) {
  const auto fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0), fx1 = static_cast<float>(x1),
             fy1 = static_cast<float>(y1);
  // The texel box and the pixel box are the same numbers, because the bitmap was uploaded at the
  // texture's origin, one texel per pixel.
  drawQuadsOverGL(texture, texWidth, texHeight, width, height, {OverlayQuad{fx0, fy0, fx1, fy1, fx0, fy0, fx1, fy1}});
}

}  // namespace

bool drawViewTreeOverGL(const View* rootView, int width, int height) {
  if (!rootView) return false;
  // Each GL surface keeps its own layer for the same root.
  Layer& layer = layerFor(rootView, currentSurfaceId());
  // A running animation changes the picture with the clock alone.
  if (animationsRunning()) View::noteAppearanceChanged();
  // A newer generation or a new frame size repaints; otherwise the cached texture is drawn as it
  // is.
  if (layer.generation != View::appearanceGeneration() || layer.width != width || layer.height != height) {
    repaint(layer, *rootView, width, height);
  }
  if (!layer.content) return false;
  drawTextureBoxOverGL(layer.texture, layer.texWidth, layer.texHeight, width, height, layer.x0, layer.y0, layer.x1,
                       layer.y1);
  return true;
}

OverlayTexture::~OverlayTexture() { release(); }

void OverlayTexture::release() {
  // Only the surface that made the texture deletes it; anywhere else the id is just dropped.
  if (texture_ != 0 && surface_ == currentSurfaceId()) glDeleteTextures(1, &texture_);
  texture_ = 0;
}

bool OverlayTexture::ensure(int width, int height) {
  const std::uint64_t surface = currentSurfaceId();
  const int tw = powerOfTwo(width), th = powerOfTwo(height);
  // The texture is reused when the surface and the power-of-two size both match; anything else
  // makes a new one.
  if (texture_ != 0 && surface_ == surface && texWidth_ == tw && texHeight_ == th) return true;
  release();
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Pictures are drawn texel for pixel, or stretched by whole texels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  surface_ = surface;
  texWidth_ = tw;
  texHeight_ = th;
  return texture_ != 0;
}

bool OverlayTexture::upload(const std::vector<std::uint8_t>& pixels, int width, int height) {
  // Fails on a size that is not positive or on fewer bytes than width × height × 4.
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height * 4 || !ensure(width, height))
    return false;
  GLint bound = 0, unpack = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  ++gCounts.uploads;
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return true;
}

bool OverlayTexture::copyFrame(int width, int height) {
  if (width <= 0 || height <= 0 || !ensure(width, height)) return false;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Copies the frame's lower-left width by height pixels into the corner of the texture, with rows
  // in GL's bottom-up order.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return true;
}

void OverlayTexture::draw(const std::vector<OverlayQuad>& quads, int width, int height) const {
  if (texture_ == 0) return;
  drawQuadsOverGL(texture_, texWidth_, texHeight_, width, height, quads);
}

void drawColouredQuadsOverGL(const std::vector<OverlayQuad>& quads, int width, int height) {
  // The 1 by 1 texture size only keeps the unused texture coordinates finite.
  drawQuadsOverGL(0, 1, 1, width, height, quads);
}

bool drawWindowsOverGL(int width, int height) {
  Application& app = Application::shared();
  std::vector<Window*> order = app.windows();
  Window* key = app.keyWindow();
  // The sort is stable: windows of one level keep the application's order, except that the key
  // window goes after the others so it is drawn on top.
  std::stable_sort(order.begin(), order.end(), [key](Window* a, Window* b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    // Lower levels sort first, so higher levels are drawn over them.
    return a != key && b == key;
  });
  // A running view transition composites the whole frame itself.
  if (drawTransitionsOverGL(order, width, height)) return true;
  bool drew = false;
  // The call comes before ||, so every window is drawn even after one already was.
  for (Window* w : order) drew = drawViewTreeOverGL(w, width, height) || drew;
  return drew;
}

}  // namespace platform::ui
