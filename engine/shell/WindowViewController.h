#pragma once
// The window's root view controller, shared by the shell, the game and the ad
// layers as the controller that presents full-screen content.

#include <memory>

#include "platform/ui/view_controller.h"

class WindowViewController : public platform::ui::ViewController {
 public:
  // The one shared instance, made by the first call from its arguments; later
  // calls ignore theirs.
  static WindowViewController* sharedWindowViewController(int width, int height, bool landscape);
  // The shared instance as an owner reference (null before the first request).
  static std::shared_ptr<WindowViewController> shared();
  static void resetSharedForTesting();

  bool landscape = false;

  unsigned supportedInterfaceOrientations() const override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

 private:
  bool initWindowViewController(int width, int height, bool landscape);
};
