/*
 * Keeps one process-wide root view controller behind a mutex. The first request creates and
 * initialises it from its arguments. Later requests, and shared(), hand back the same object. A
 * reset registered with the platform's instance-reset list, and callable directly, clears it. The
 * controller's root view is transparent, sized to the window and not clipped, and it accepts only
 * the orientations of its landscape flag.
 */
#include "engine/shell/WindowViewController.h"

#include <mutex>

#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"

namespace {
// Guards every read and write of gShared, so concurrent first requests create at most one
// controller.
std::mutex gSharedMutex;
// Kept for the life of the process.
std::shared_ptr<WindowViewController>* gShared = new std::shared_ptr<WindowViewController>;
}  // namespace

// Only a controller whose initialisation succeeded is stored. Otherwise gShared stays empty, the
// call returns null, and the next call tries again. The raw pointer stays valid only while gShared
// owns the object.
WindowViewController* WindowViewController::sharedWindowViewController(int width, int height, bool landscape) {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!*gShared) {
    platform::logOut("*** Alloc new shared window view controller ");
    auto controller = std::make_shared<WindowViewController>();
    if (controller->initWindowViewController(width, height, landscape)) *gShared = controller;
  }
  return gShared->get();
}

std::shared_ptr<WindowViewController> WindowViewController::shared() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  return *gShared;
}

void WindowViewController::resetSharedForTesting() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared->reset();
}

namespace {
// The initialiser runs during static initialisation only to register the reset; the bool itself is
// never read.
[[maybe_unused]] const bool kControllerResets =
    platform::registerInstanceReset([] { WindowViewController::resetSharedForTesting(); });
}  // namespace

bool WindowViewController::initWindowViewController(int width, int height, bool isLandscape) {
  auto v = std::make_shared<platform::ui::View>(
      platform::ui::makeRect(0, 0, static_cast<float>(width), static_cast<float>(height)));
  v->setBackgroundColor(platform::ui::Color::clear());
  v->setClipsToBounds(false);
  setView(v);
  landscape = isLandscape;
  return true;
}

unsigned WindowViewController::supportedInterfaceOrientations() const {
  return landscape ? platform::ui::kInterfaceOrientationMaskLandscape : platform::ui::kInterfaceOrientationMaskPortrait;
}

// Landscape accepts both landscape sides, and portrait accepts only the upright portrait
// orientation.
bool WindowViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  if (landscape) {
    return orientation == platform::ui::kInterfaceOrientationLandscapeRight ||
           orientation == platform::ui::kInterfaceOrientationLandscapeLeft;
  }
  return orientation == platform::ui::kInterfaceOrientationPortrait;
}
