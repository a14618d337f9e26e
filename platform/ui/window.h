#pragma once
// A window: the root of a view tree, with a level and a root view controller.
// While the device reports its orientation, a turn of the device turns the
// root controller's interface (when the controllers on top allow it).

#include <cstdint>
#include <memory>

#include "platform/ui/view.h"

namespace platform::ui {

class Window : public View {
 public:
  static constexpr float kLevelNormal = 0;
  static constexpr float kLevelStatusBar = 1000;
  static constexpr float kLevelAlert = 2000;

  explicit Window(Rect frame = {});
  ~Window() override;

  float windowLevel() const { return level_; }
  void setWindowLevel(float level) { level_ = level; }

  ViewController* rootViewController() const { return root_.get(); }
  // Keeps the controller and puts its view into the window (once).
  void setRootViewController(std::shared_ptr<ViewController> controller);

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;

 private:
  void deviceOrientationDidChange();

  float level_ = kLevelNormal;
  std::shared_ptr<ViewController> root_;
  uint64_t orientationObserver_ = 0;
};

}  // namespace platform::ui
