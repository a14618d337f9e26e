// Drawing running view transitions into the composited frame.

#include <algorithm>
#include <cmath>
#include <cstring>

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

void copyPixel(Pixels& out, const Pixels& in, size_t o, size_t i) { std::memcpy(&out[o], &in[i], 4); }

// A card turning about its vertical centre line: the old face narrows to an
// edge, then the new face widens from it; behind the card is black.
void drawFlip(Pixels& out, const Pixels& from, const Pixels& to, PixelRect r, int width, double t, bool fromLeft) {
  const double half = (r.x1 - r.x0) / 2.0, cx = r.x0 + half;
  const double s = std::fabs(std::cos(t * M_PI));
  const Pixels& face = t < 0.5 ? from : to;
  // The edge nearer the turning side recedes: a little perspective by row scale.
  const double lean = (t < 0.5 ? 1 : -1) * (fromLeft ? 1 : -1) * 0.12 * std::sin(t * M_PI);
  const double midY = (r.y0 + r.y1) / 2.0, halfH = (r.y1 - r.y0) / 2.0;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const size_t o = (static_cast<size_t>(y) * width + x) * 4;
      const double u = s > 1e-6 ? (x - cx) / (s * half) : 2;  // -1..1 across the card
      double vy = y;
      if (std::fabs(u) <= 1) vy = midY + (y - midY) / (1 + lean * u);
      if (std::fabs(u) > 1 || vy < r.y0 || vy >= r.y1 || std::fabs(vy - midY) > halfH) {
        out[o] = out[o + 1] = out[o + 2] = 0, out[o + 3] = 255;
        continue;
      }
      const int sxp = std::clamp(static_cast<int>(cx + u * half), r.x0, r.x1 - 1);
      const int syp = std::clamp(static_cast<int>(vy), r.y0, r.y1 - 1);
      copyPixel(out, face, o, (static_cast<size_t>(syp) * width + sxp) * 4);
    }
  }
}

// A page lifted from one edge: the old page is cut back as it curls, its
// underside a pale band along the fold; the new content shows where it was.
void drawCurl(Pixels& out, const Pixels& from, const Pixels& to, PixelRect r, int width, double t, bool up) {
  const int h = r.y1 - r.y0;
  const double fold = t * (h + h / 6.0);  // how far the fold has travelled
  const int band = std::max(1, h / 12);
  for (int y = r.y0; y < r.y1; ++y) {
    const double d = up ? r.y1 - 1 - y : y - r.y0;  // distance from the lifted edge
    for (int x = r.x0; x < r.x1; ++x) {
      const size_t o = (static_cast<size_t>(y) * width + x) * 4;
      if (d >= fold) {
        copyPixel(out, from, o, o);
      } else if (d >= fold - band) {
        const std::uint8_t shade = static_cast<std::uint8_t>(200 + 40 * (fold - d) / band);
        out[o] = out[o + 1] = out[o + 2] = shade, out[o + 3] = 255;
      } else {
        copyPixel(out, to, o, o);
      }
    }
  }
}

}  // namespace

bool drawTransitionsOverGL(const std::vector<Window*>& windows, int width, int height) {
  std::vector<std::pair<Window*, std::vector<TransitionState>>> active;
  for (Window* w : windows) {
    auto states = runningTransitions(w);
    if (!states.empty()) active.emplace_back(w, std::move(states));
  }
  if (active.empty() || width <= 0 || height <= 0) return false;

  const Pixels frame = readFrame(width, height);
  if (frame.size() != static_cast<size_t>(width) * height * 4) return false;
  Pixels now = frame;
  for (Window* w : windows) {
    if (auto painted = renderViewTree(*w, width, height)) paintOver(now, *painted);
  }
  Pixels out = now;
  for (auto& [window, states] : active) {
    for (TransitionState& s : states) {
      if (s.fromWidth != width || s.fromHeight != height) continue;  // the surface changed size
      if (!*s.fromHasFrame) {
        // The old views over the frame as it stands: the GL content behind them
        // is the same picture the old views were shown over.
        Pixels from = frame;
        paintOver(from, *s.from);
        *s.from = std::move(from);
        *s.fromHasFrame = true;
      }
      const PixelRect r = toPixels(s.rectInWindow, width, height);
      switch (s.kind) {
        case TransitionKind::flipFromLeft:
        case TransitionKind::flipFromRight:
          drawFlip(out, *s.from, now, r, width, s.progress, s.kind == TransitionKind::flipFromLeft);
          break;
        case TransitionKind::curlUp:
        case TransitionKind::curlDown:
          drawCurl(out, *s.from, now, r, width, s.progress, s.kind == TransitionKind::curlUp);
          break;
      }
    }
  }
  drawBitmapOverGL(out, width, height);
  return true;
}

}  // namespace platform::ui
