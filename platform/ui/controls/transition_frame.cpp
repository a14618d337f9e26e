// Drawing running view transitions into the composited frame.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/gl/gl.h"
#include "platform/gl/surface.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/transition.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace {

using Pixels = std::vector<std::uint8_t>;

// The frame drawn so far, RGBA top row first.
Pixels readFrame(int width, int height) {
  if (gl::Surface* s = gl::Surface::current(); s && s->width() == width && s->height() == height) {
    return s->readPixels();
  }
  Pixels px(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  const size_t stride = static_cast<size_t>(width) * 4;
  Pixels row(stride);
  for (int y = 0; y < height / 2; ++y) {
    std::memcpy(row.data(), &px[y * stride], stride);
    std::memcpy(&px[y * stride], &px[(height - 1 - y) * stride], stride);
    std::memcpy(&px[(height - 1 - y) * stride], row.data(), stride);
  }
  return px;
}

// `over` (premultiplied) painted onto the opaque `under`.
void paintOver(Pixels& under, const Pixels& over) {
  const size_t n = std::min(under.size(), over.size());
  for (size_t i = 0; i + 3 < n; i += 4) {
    const unsigned a = over[i + 3];
    if (a == 0) continue;
    for (int c = 0; c < 3; ++c) under[i + c] = static_cast<std::uint8_t>(over[i + c] + under[i + c] * (255 - a) / 255);
    under[i + 3] = 255;
  }
}

struct PixelRect {
  int x0, y0, x1, y1;  // half-open
};

PixelRect toPixels(Rect r, int width, int height) {
  const Rect screen = Screen::bounds();
  const float sx = width / screen.size.width, sy = height / screen.size.height;
  PixelRect p{static_cast<int>(std::lround(r.minX() * sx)), static_cast<int>(std::lround(r.minY() * sy)),
              static_cast<int>(std::lround(r.maxX() * sx)), static_cast<int>(std::lround(r.maxY() * sy))};
  p.x0 = std::clamp(p.x0, 0, width), p.x1 = std::clamp(p.x1, 0, width);
  p.y0 = std::clamp(p.y0, 0, height), p.y1 = std::clamp(p.y1, 0, height);
  return p;
}

// Nearest sampling takes the texel below the coordinate: a row that falls
// exactly on a texel edge must not slip to the one before it.
constexpr double kInside = 1e-3;

// A card turning about its vertical centre line: the old face narrows to an
// edge, then the new face widens from it; behind the card is black. Each
// column of the card is one quad: its rows are the face's column stretched
// about the middle, the nearer edge taller (a little perspective).
// `bottomUp`: the face's texels run bottom row first (a copy of the frame).
void flipQuads(std::vector<OverlayQuad>& card, PixelRect r, int height, double t, bool fromLeft, bool bottomUp) {
  const double half = (r.x1 - r.x0) / 2.0, cx = r.x0 + half;
  const double s = std::fabs(std::cos(t * M_PI));
  const double lean = (t < 0.5 ? 1 : -1) * (fromLeft ? 1 : -1) * 0.12 * std::sin(t * M_PI);
  const double midY = (r.y0 + r.y1) / 2.0;
  for (int x = r.x0; x < r.x1; ++x) {
    const double u = s > 1e-6 ? (x - cx) / (s * half) : 2;  // -1..1 across the card
    if (std::fabs(u) > 1) continue;
    const double k = 1 + lean * u;
    // The rows whose source row lies in the face: whole pixel edges, so each
    // row's centre is either in or out.
    const double top = std::ceil(std::max<double>(midY + (r.y0 - midY) * k, r.y0));
    const double bottom = std::ceil(std::min<double>(midY + (r.y1 - midY) * k, r.y1));
    if (bottom <= top) continue;
    // The source row of a pixel row's centre, as a texel coordinate.
    auto source = [&](double edge) {
      const double row = midY + (edge - 0.5 - midY) / k;
      return bottomUp ? height - row - kInside : row + kInside;
    };
    const int column = std::clamp(static_cast<int>(cx + u * half), r.x0, r.x1 - 1);
    OverlayQuad q{static_cast<float>(x), static_cast<float>(top), static_cast<float>(x + 1), static_cast<float>(bottom)};
    q.u0 = q.u1 = static_cast<float>(column + 0.5);
    q.v0 = static_cast<float>(source(top));
    q.v1 = static_cast<float>(source(bottom));
    card.push_back(q);
  }
}

// A page lifted from one edge: the old page is cut back as it curls, its
// underside a pale band along the fold; the new content (the frame as it
// stands) shows where it was. Rows of the old page come from `from`.
void curlQuads(std::vector<OverlayQuad>& page, std::vector<OverlayQuad>& band, PixelRect r, double t, bool up) {
  const int h = r.y1 - r.y0;
  const double fold = t * (h + h / 6.0);  // how far the fold has travelled
  const int bandRows = std::max(1, h / 12);
  for (int y = r.y0; y < r.y1; ++y) {
    const double d = up ? r.y1 - 1 - y : y - r.y0;  // distance from the lifted edge
    const auto fy = static_cast<float>(y);
    if (d >= fold) {
      // Runs of old-page rows make one quad, texel for pixel.
      if (!page.empty() && page.back().y1 == fy) {
        page.back().y1 = page.back().v1 = fy + 1;
      } else {
        page.push_back(OverlayQuad{static_cast<float>(r.x0), fy, static_cast<float>(r.x1), fy + 1,
                                   static_cast<float>(r.x0), fy, static_cast<float>(r.x1), fy + 1});
      }
    } else if (d >= fold - bandRows) {
      const auto shade = static_cast<std::uint8_t>(200 + 40 * (fold - d) / bandRows);
      OverlayQuad q{static_cast<float>(r.x0), fy, static_cast<float>(r.x1), fy + 1};
      q.color[0] = q.color[1] = q.color[2] = shade;
      band.push_back(q);
    }
  }
}

// The pictures kept in GL while transitions run: each one's old content,
// uploaded once, and one copy of the frame for faces that show it.
struct Kept {
  std::vector<std::pair<const void*, std::unique_ptr<OverlayTexture>>> from;
  OverlayTexture frame;
};
Kept& kept() {
  static auto* k = new Kept;
  return *k;
}

OverlayTexture& fromTexture(const void* key) {
  for (auto& [k, t] : kept().from)
    if (k == key) return *t;
  return *kept().from.emplace_back(key, std::make_unique<OverlayTexture>()).second;
}

}  // namespace

bool drawTransitionsOverGL(const std::vector<Window*>& windows, int width, int height) {
  std::vector<std::pair<Window*, std::vector<TransitionState>>> active;
  for (Window* w : windows) {
    auto states = runningTransitions(w);
    if (!states.empty()) active.emplace_back(w, std::move(states));
  }
  // Pictures of transitions that have ended go.
  std::erase_if(kept().from, [&](const auto& entry) {
    for (const auto& [w, states] : active)
      for (const TransitionState& s : states)
        if (s.from == entry.first) return false;
    return true;
  });
  if (active.empty() || width <= 0 || height <= 0) {
    if (active.empty()) kept().frame.release();
    return false;
  }

  // The old content is completed with the GL frame the first time it is
  // drawn: the GL content behind the old views is the same picture.
  std::optional<Pixels> frame;
  for (auto& [window, states] : active) {
    for (TransitionState& s : states) {
      if (s.fromWidth != width || s.fromHeight != height) continue;  // the surface changed size
      OverlayTexture& tex = fromTexture(s.from);
      if (!*s.fromHasFrame) {
        if (!frame) frame = readFrame(width, height);
        if (frame->size() != static_cast<size_t>(width) * height * 4) return false;
        Pixels from = *frame;
        paintOver(from, *s.from);
        *s.from = std::move(from);
        *s.fromHasFrame = true;
        tex.upload(*s.from, width, height);
      } else if (!tex.valid()) {
        tex.upload(*s.from, width, height);
      }
    }
  }

  // The windows as on any frame, then each transition over its area.
  for (Window* w : windows) drawViewTreeOverGL(w, width, height);
  for (auto& [window, states] : active) {
    for (TransitionState& s : states) {
      if (s.fromWidth != width || s.fromHeight != height) continue;
      const PixelRect r = toPixels(s.rectInWindow, width, height);
      if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
      OverlayTexture& from = fromTexture(s.from);
      switch (s.kind) {
        case TransitionKind::flipFromLeft:
        case TransitionKind::flipFromRight: {
          const bool fromLeft = s.kind == TransitionKind::flipFromLeft;
          // The new face is the frame as it now stands: copied before the
          // card's black background covers it.
          const bool newFace = s.progress >= 0.5;
          if (newFace && !kept().frame.copyFrame(width, height)) continue;
          OverlayQuad black{static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                            static_cast<float>(r.y1)};
          drawColouredQuadsOverGL({black}, width, height);
          std::vector<OverlayQuad> card;
          flipQuads(card, r, height, s.progress, fromLeft, newFace);
          (newFace ? kept().frame : from).draw(card, width, height);
          break;
        }
        case TransitionKind::curlUp:
        case TransitionKind::curlDown: {
          std::vector<OverlayQuad> page, band;
          curlQuads(page, band, r, s.progress, s.kind == TransitionKind::curlUp);
          from.draw(page, width, height);
          drawColouredQuadsOverGL(band, width, height);
          break;
        }
      }
    }
  }
  return true;
}

}  // namespace platform::ui
