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
#include <utility>
#include <vector>

#include "platform/web/limits.h"

namespace litehtml {
class element;
}

namespace platform::web {

class FetchBudget;

class PagePainter {
 public:
  struct Hooks {
    // A picture arrived and the page should be drawn again (on the run loop).
    std::function<void()> changed;
    // A picture's fetch ended; `ok` when it is shown.
    std::function<void(const std::string& url, bool ok)> pictureDone;
    // Asked before a decoded picture is kept (its bytes; negative when given
    // back); false refuses it.
    std::function<bool(long long bytes)> chargePicture;
    // The page's URL: the Referer of its pictures' and style sheets'
    // requests, and the folder a file: page may read them from.
    std::string pageURL;
    // What the page's fetches may bring in all, its pictures' among them.
    std::shared_ptr<FetchBudget> fetchBudget;
  };
  // `changed` is called (on the run loop) when an image arrives and the page should be drawn again.
  PagePainter(const std::string& html, const std::string& baseURL, std::function<void()> changed = {});
  PagePainter(const std::string& html, const std::string& baseURL, Hooks hooks);
  // Another document for the same page: its pictures and style sheets are kept.
  void setDocument(const std::string& html);
  // New inline styles for elements numbered by `attribute`; false (nothing
  // done) when one of them is not in the document.
  bool restyle(const std::vector<std::pair<int, std::string>>& styles, const char* attribute);
  // The page asks to be shown over what is behind it (its body's background is transparent).
  bool transparent() const;
  ~PagePainter();
  PagePainter(const PagePainter&) = delete;
  PagePainter& operator=(const PagePainter&) = delete;

  // Lays the page out for `width` (again only when the width or the images changed);
  // returns the page's height.
  int layout(int width);
  // The height of the view the page is shown in (what 100% of the root and
  // vh are); takes effect at the next layout.
  void setViewHeight(int height);
  // The width of what the last layout placed (at least its width; more when
  // something on the page is wider).
  int contentWidth() const;
  // Draws the laid-out page with its top left at (0, 0) of `cr`, clipped to width x height.
  void draw(cairo_t* cr, int width, int height);
  // Images asked for that have not arrived (or failed) yet.
  int pendingImages() const;
  // Style sheets on their way (until they come or fail, nothing is drawn).
  int pendingStyleSheets() const;
  // A sheet arrived after restyle(): the page's markup is wanted again (setDocument).
  bool styleSheetsArrived() const;

  // For the page's scripts: the element numbered `number` in `attribute`
  // (as restyle() finds it), laid out as draw() would for width x height;
  // null when there is none. Valid until the next setDocument or restyle.
  litehtml::element* laidOutElement(int number, const char* attribute, int width, int height);
  // The size of picture `url` when it arrived and was decoded.
  std::optional<std::pair<int, int>> pictureSize(const std::string& url) const;
  // Starts loading picture `url` for a script (new Image()), as the page's
  // own pictures load: its arrival reaches the pictureDone hook.
  void loadPicture(const std::string& url);

  // The <a href> drawn at (x, y) of the laid-out page; `element` tells links apart.
  struct Link {
    std::uintptr_t element = 0;
    std::string href;
  };
  std::optional<Link> linkAt(int x, int y) const;
  // The number the element drawn at (x, y) carries in `attribute` (the
  // nearest element up the tree that has one).
  std::optional<int> numberAt(int x, int y, const char* attribute) const;

  // Where the element numbered `number` in `attribute` was laid out (after
  // layout()): its border box in page coordinates (an inline element's
  // around its line boxes); none when it is not laid out.
  struct Box {
    double x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Box> boxOf(int number, const char* attribute);

 private:
  struct Container;
  std::unique_ptr<Container> container_;
};

}  // namespace platform::web
