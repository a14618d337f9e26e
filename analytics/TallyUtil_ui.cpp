// The agent's screen and orientation helpers, over the platform's views and
// status bar (so the agent itself needs no display).

#include <strings.h>

#include "analytics/TallyUtil.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"

namespace {

// The status bar's orientation values.
constexpr int kPortraitUpsideDown = 2, kLandscapeRight = 3, kLandscapeLeft = 4;

// Compares ignoring case, so "LANDSCAPERIGHT" matches.
bool sameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Read fresh on each call; nothing is cached.
int statusBar() { return platform::ui::Application::shared().statusBarOrientation(); }

// Portrait bounds are width by height, and landscape swaps them. A non-iPad in landscape therefore
// gives 480.1 by 320.
platform::ui::Rect bounds(bool landscape) {
  const float w = TallyUtil::isIPad() ? 768.0f : 320.0f, h = TallyUtil::isIPad() ? 1024.1f : 480.1f;
  return landscape ? platform::ui::makeRect(0, 0, h, w) : platform::ui::makeRect(0, 0, w, h);
}

}  // namespace

bool TallyUtil::canvasInLandscapeRight() { return statusBar() == kLandscapeRight; }
bool TallyUtil::canvasInLandscapeLeft() { return statusBar() == kLandscapeLeft; }
bool TallyUtil::canvasInPortraitUpsideDown() { return statusBar() == kPortraitUpsideDown; }
bool TallyUtil::canvasInLandscape() { return canvasInLandscapeRight() || canvasInLandscapeLeft(); }

// With text given, only the text decides and the status bar is not asked. Any unrecognised text
// gives false.
bool TallyUtil::canvasInLandscapeRight(const std::optional<std::string>& orientation) {
  return orientation ? sameText(*orientation, "landscapeRight") : canvasInLandscapeRight();
}
bool TallyUtil::canvasInLandscapeLeft(const std::optional<std::string>& orientation) {
  return orientation ? sameText(*orientation, "landscapeLeft") : canvasInLandscapeLeft();
}
bool TallyUtil::canvasInPortraitUpsideDown(const std::optional<std::string>& orientation) {
  return orientation ? sameText(*orientation, "portraitUpsideDown") : canvasInPortraitUpsideDown();
}
bool TallyUtil::canvasInLandscape(const std::optional<std::string>& orientation) {
  return orientation ? canvasInLandscapeRight(orientation) || canvasInLandscapeLeft(orientation) : canvasInLandscape();
}

// Asks the status bar up to three times. Any value other than the three known ones reads as
// portrait.
std::string TallyUtil::getCanvasOrientation() {
  if (canvasInLandscapeRight()) return "landscapeRight";
  if (canvasInLandscapeLeft()) return "landscapeLeft";
  if (canvasInPortraitUpsideDown()) return "portraitUpsideDown";
  return "portrait";
}

platform::ui::Rect TallyUtil::screenBounds() { return bounds(canvasInLandscape()); }

// Given text, "portraitUpsideDown" and unrecognised text both give portrait bounds.
platform::ui::Rect TallyUtil::screenBounds(const std::optional<std::string>& orientation) {
  return orientation ? bounds(canvasInLandscape(orientation)) : screenBounds();
}

void TallyUtil::removeViewFromSuperview(platform::ui::View* view) {
  if (view) view->removeFromSuperview();
}
