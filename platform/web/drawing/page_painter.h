#pragma once
// Lays out and draws a page with litehtml through a cairo container of ours:
// text through the platform's text drawing, images through the subresource
// hooks and the URL loader (data: URLs decoded at once).

#include <cairo.h>

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::web {

class PagePainter {
 public:
  // `changed` is called (on the run loop) when an image arrives and the page should be drawn again.
  PagePainter(const std::string& html, const std::string& baseURL, std::function<void()> changed = {});
  ~PagePainter();
  PagePainter(const PagePainter&) = delete;
  PagePainter& operator=(const PagePainter&) = delete;

  // Lays the page out for `width` (again only when the width or the images changed);
  // returns the page's height.
  int layout(int width);
  // Draws the laid-out page with its top left at (0, 0) of `cr`, clipped to width x height.
  void draw(cairo_t* cr, int width, int height);
  // Images asked for that have not arrived (or failed) yet.
  int pendingImages() const;

  // The <a href> drawn at (x, y) of the laid-out page; `element` tells links apart.
  struct Link {
    std::uintptr_t element = 0;
    std::string href;
  };
  std::optional<Link> linkAt(int x, int y) const;

 private:
  struct Container;
  std::unique_ptr<Container> container_;
};

}  // namespace platform::web
